/*
 * Decides whether a page may call a command, from the command's name, the page's URL and the
 * labels of its window and webview. execution_context sorts the URL into Local or Remote, and that
 * result is passed to is_access_granted together with a list. There a denial beats any grant, and
 * a command without an entry is refused. The shipped list holds only Local grants, so under it a
 * Remote page is granted nothing.
 */
#include "bridge/access_list.h"

#include <fnmatch.h>

#include <array>

#include "config/config.h"
#include "url/url.h"

namespace tessaryn::bridge {

namespace {

// The default permission sets of the window shell's own command groups.
constexpr std::array<std::string_view, 88> granted_commands = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

// Gives each command a single Local grant with the main window's label as its only label pattern.
// The URL pattern can stay empty because grant_matches reads it for Remote callers only.
AccessList build_shipped_access_list() {
    AccessList list;
    for (std::string_view command : granted_commands) {
        list.allowed.emplace(std::string(command),
                             std::vector<Grant>{Grant{runtime::ExecutionContext::Local,
                                                      {},
                                                      {std::string(config::main_window_label)},
                                                      {}}});
    }
    return list;
}

bool glob_matches(const std::string& pattern, std::string_view text) {
    return fnmatch(pattern.c_str(), std::string(text).c_str(), 0) == 0;
}

// An empty pattern list matches nothing, so leaving a list empty in a grant never widens it.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view text) {
    for (const std::string& pattern : patterns) {
        if (glob_matches(pattern, text)) {
            return true;
        }
    }
    return false;
}

// The context must be equal, and for a Remote caller the URL must match too. After that one label
// is enough: a matching window pattern admits a webview whatever its own label is.
bool grant_matches(const Grant& grant, runtime::ExecutionContext context, std::string_view page_url,
                   std::string_view window_label, std::string_view webview_label) {
    if (grant.context != context) {
        return false;
    }
    if (context == runtime::ExecutionContext::Remote &&
        !glob_matches(grant.remote_url_pattern, page_url)) {
        return false;
    }
    return any_glob_matches(grant.webview_patterns, webview_label) ||
           any_glob_matches(grant.window_patterns, window_label);
}

}  // namespace

// The list is built on the first call and shared afterwards; initialisation of a local static is
// thread-safe, and the reference stays valid until the program exits.
const AccessList& shipped_access_list() {
    static const AccessList list = build_shipped_access_list();
    return list;
}

// A URL that does not parse counts as Remote, so it cannot gain the Local grants.
runtime::ExecutionContext execution_context(std::string_view page_url) {
    auto parsed = url::parse(page_url);
    if (!parsed) {
        return runtime::ExecutionContext::Remote;
    }
    // Anything below tessaryn://localhost resolves relative to it: the same scheme and host, no
    // port and no credentials.
    const bool on_app_origin = parsed->scheme() == config::app_scheme &&
                               parsed->hostname() == "localhost" && !parsed->port_number() &&
                               parsed->username().empty() && parsed->password().empty();
    return on_app_origin ? runtime::ExecutionContext::Local : runtime::ExecutionContext::Remote;
}

bool is_access_granted(const AccessList& list, std::string_view command,
                       runtime::ExecutionContext context, std::string_view page_url,
                       std::string_view window_label, std::string_view webview_label) {
    // Checked before the grants, so a denied command is refused in every context and window, even
    // if `allowed` lists it as well.
    if (list.denied.contains(command)) {
        return false;
    }
    const auto grants = list.allowed.find(command);
    if (grants == list.allowed.end()) {
        return false;
    }
    // One grant has to pass all its tests by itself. A context that fits in one grant and a label
    // that fits in another do not add up to access.
    for (const Grant& grant : grants->second) {
        if (grant_matches(grant, context, page_url, window_label, webview_label)) {
            return true;
        }
    }
    return false;
}

}  // namespace tessaryn::bridge
