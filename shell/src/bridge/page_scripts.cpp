/*
 * Builds the page scripts from JavaScript texts embedded in the program, filling their
 * placeholders with the values of one run and web view. The small builders in the anonymous
 * namespace each pair one embedded text with its values and leave the splicing to fill_template.
 * assemble_page_scripts calls them in turn and puts the results in a list whose order is the
 * injection order, so moving a push_back changes what a later script finds already set up. Nothing
 * is kept between calls.
 */
#include "bridge/page_scripts.h"

#include "bridge/json_literal.h"
#include "bridge/page_scripts_js.h"
#include "bridge/protocol.h"

namespace tessaryn::bridge {

namespace {

constexpr std::string_view placeholder_prefix = "__TESSARYN_TEMPLATE_";
constexpr std::string_view placeholder_suffix = "__";

// The operating system's name as the page scripts know it.
constexpr std::string_view os_name = "linux";

// INVOKE_KEY and HEADER_NAMES go in as JSON literals, but SERIALIZE is JavaScript source and goes
// in raw. As fill_template does not search inserted text, a placeholder inside the serialize
// script would stay unfilled. Taking the header names from protocol.h keeps the page and the
// native side on the same spelling.
std::string transport_script(const PageScriptInputs& inputs) {
    const nlohmann::json header_names = {
        {"callback", callback_header},
        {"error", error_header},
        {"invokeKey", invoke_key_header},
        {"response", response_header},
    };
    return fill_template(embedded::transport,
                         {{"INVOKE_KEY", json_string_literal(inputs.invoke_key)},
                          {"HEADER_NAMES", json_literal(header_names)},
                          {"SERIALIZE", std::string(embedded::serialize)}});
}

std::string metadata_script(const PageScriptInputs& inputs) {
    return fill_template(embedded::metadata,
                         {{"WINDOW_LABEL", json_string_literal(inputs.window_label)},
                          {"WEBVIEW_LABEL", json_string_literal(inputs.webview_label)}});
}

std::string core_script() {
    // The web view's secure-scheme option is off, so the scheme word is "http"; no isolation
    // frame is used, so messages go the direct way; the prototype freeze is off.
    return fill_template(embedded::core, {{"OS_NAME", json_string_literal(os_name)},
                                          {"SCHEME_WORD", json_string_literal("http")},
                                          {"FREEZE_PROTOTYPE", "false"},
                                          {"PATTERN", json_string_literal("direct")}});
}

// The core API and its module members, built when a page first reads the page API.
std::string page_api_script() {
    // The API scripts are joined before they are spliced in as source. The newline after each one
    // keeps a closing line comment or an unfinished last line from running into the next script.
    std::string api_scripts;
    for (std::string_view api :
         {embedded::api_core, embedded::api_log, embedded::api_notification, embedded::api_opener,
          embedded::api_os, embedded::api_store, embedded::api_updater}) {
        api_scripts.append(api);
        api_scripts.push_back('\n');
    }
    return fill_template(embedded::api_on_first_use, {{"API_SCRIPTS", std::move(api_scripts)}});
}

std::string drag_region_script() {
    return fill_template(embedded::drag_region, {{"OS_NAME", json_string_literal(os_name)}});
}

}  // namespace

// Copies the text piece by piece: the stretch before a placeholder, then its value, then on from
// behind the closing underscores. With X given as 1, "a__TESSARYN_TEMPLATE_X__b" has its
// placeholder from 1 up to 24, so "a", "1" and finally "b" are appended.
std::string fill_template(std::string_view text,
                          const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string filled;
    filled.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = text.find(placeholder_prefix, position);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t name_start = start + placeholder_prefix.size();
        // The name ends at the first double underscore, so a name may hold single underscores, as
        // WINDOW_LABEL does, but not two in a row.
        const std::size_t name_end = text.find(placeholder_suffix, name_start);
        // A prefix that is never closed ends the search; the append after the loop then copies it
        // and the rest unchanged.
        if (name_end == std::string_view::npos) {
            break;
        }
        const std::string_view name = text.substr(name_start, name_end - name_start);
        const std::size_t end = name_end + placeholder_suffix.size();
        filled.append(text.substr(position, start - position));
        const std::string* value = nullptr;
        // The first entry with a matching key wins, so a later duplicate has no effect.
        for (const auto& [key, replacement] : values) {
            if (key == name) {
                value = &replacement;
                break;
            }
        }
        filled.append(value != nullptr ? std::string_view(*value)
                                       : text.substr(start, end - start));
        position = end;
    }
    filled.append(text.substr(position));
    return filled;
}

// The closing text follows on the script's last line, so that line must not be a line comment.
std::string wrap_module_script(std::string_view script) {
    std::string wrapped = "(function () { ";
    wrapped.append(script);
    wrapped.append(" })();");
    return wrapped;
}

std::string_view frame_guard_script() {
    return embedded::frame_guard;
}

std::string_view link_click_script() {
    return embedded::link_click;
}

std::string_view notification_script() {
    return embedded::notification;
}

std::string os_info_script(const nlohmann::json& facts) {
    return fill_template(embedded::os_info, {{"OS_INFO", json_literal(facts)}});
}

std::vector<std::string> assemble_page_scripts(const PageScriptInputs& inputs) {
    std::vector<std::string> scripts;
    scripts.emplace_back(embedded::ipc_channel);
    scripts.emplace_back(embedded::presence);
    scripts.push_back(transport_script(inputs));
    scripts.push_back(metadata_script(inputs));
    scripts.push_back(core_script());
    // Module scripts keep the order of the inputs and come after core, so they can rely on what
    // the five scripts before them set up.
    for (const std::string& script : inputs.module_scripts) {
        scripts.push_back(wrap_module_script(script));
    }
    // The shell's own command groups come after the extension modules.
    scripts.push_back(wrap_module_script(embedded::path_separators));
    scripts.push_back(wrap_module_script(embedded::event_module));
    scripts.push_back(wrap_module_script(drag_region_script()));
    scripts.push_back(page_api_script());
    return scripts;
}

}  // namespace tessaryn::bridge
