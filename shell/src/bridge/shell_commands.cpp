/*
 * Answers the command groups that the shell handles itself. run_shell_command takes the JSON
 * arguments out of the request and picks a runner by group; the runner compares command names and
 * returns an answer or a failure. The argument readers report a missing member and one of the
 * wrong type in the same way, and the runners decide whether that is an error or a default.
 * Window, webview and event commands act on the web view of the context. Event commands also use
 * the context's listener registry and run scripts in the page, so that both sides know the same
 * listeners.
 */
#include "bridge/shell_commands.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "bridge/path_ops.h"
#include "config/config.h"
#include "runtime/xdg.h"

namespace tessaryn::bridge {

namespace {

using nlohmann::json;
using runtime::CommandResult;

CommandResult answer(json value) {
    return runtime::Payload(std::move(value));
}

// The error side of a result is a JSON value too, here a plain string.
CommandResult failure(std::string text) {
    return std::unexpected(json(std::move(text)));
}

// The request's JSON object; bytes or any other JSON value count as no arguments.
const json& arguments_of(const runtime::CommandRequest& request) {
    // Static, because the function returns a reference: the empty object must outlive the call. In
    // the other case the reference points into the request, which must therefore outlive the
    // arguments.
    static const json none = json::object();
    const json* body = std::get_if<json>(&request.body);
    return body != nullptr && body->is_object() ? *body : none;
}

// The pointer leads into the arguments and copies nothing, so it is valid only as long as they
// are. Null means that the member is missing or is not a string.
const std::string* string_argument(const json& arguments, const char* name) {
    const auto member = arguments.find(name);
    return member != arguments.end() && member->is_string() ? member->get_ptr<const std::string*>()
                                                            : nullptr;
}

// Accepts whole numbers from 0 to 4294967295 and gives nullopt for everything else. 4294967296 is
// refused, not wrapped round to 0, and 3.0 is refused because it is stored as a floating-point
// number.
std::optional<std::uint32_t> u32_argument(const json& arguments, const char* name) {
    const auto member = arguments.find(name);
    if (member == arguments.end() || !member->is_number_integer()) {
        return std::nullopt;
    }
    // nlohmann stores integers as either signed or unsigned. Reading an unsigned one as int64
    // could turn a huge value negative, so the two kinds are read and range-checked apart.
    if (member->is_number_unsigned()) {
        const auto value = member->get<std::uint64_t>();
        return value <= UINT32_MAX ? std::optional(static_cast<std::uint32_t>(value))
                                   : std::nullopt;
    }
    const auto value = member->get<std::int64_t>();
    return value >= 0 && value <= INT64_C(0xFFFFFFFF)
               ? std::optional(static_cast<std::uint32_t>(value))
               : std::nullopt;
}

// One item that is not a string rejects the whole list, whereas an empty array is a valid, empty
// list.
std::optional<std::vector<std::string>> string_list_argument(const json& arguments,
                                                             const char* name) {
    const auto member = arguments.find(name);
    if (member == arguments.end() || !member->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    for (const json& item : *member) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        strings.push_back(item.get<std::string>());
    }
    return strings;
}

json size_value(runtime::Size size) {
    return {{"width", size.width}, {"height", size.height}};
}

json position_value(runtime::Position position) {
    return {{"x", position.x}, {"y", position.y}};
}

// app

CommandResult run_app_command(std::string_view command) {
    if (command == "name") {
        return answer(config::product_name);
    }
    if (command == "version") {
        return answer(config::version);
    }
    if (command == "identifier") {
        return answer(config::identifier);
    }
    if (command == "bundle_type") {
        // An empty bundle type reaches the page as null, not as an empty string.
        return answer(config::bundle_type.empty() ? json(nullptr) : json(config::bundle_type));
    }
    if (command == "shell_version") {
        return answer(shell_version);
    }
    // Application-level events (such as a system back button) do not exist on this platform, so
    // a listener for them is accepted and simply never runs.
    if (command == "register_listener" || command == "remove_listener") {
        return answer(nullptr);
    }
    return runtime::command_not_found(command);
}

// event

std::optional<std::string> event_target(const json& arguments) {
    const auto target = arguments.find("target");
    if (target == arguments.end() || !target->is_string()) {
        return std::nullopt;
    }
    return target->get<std::string>();
}

// The event name is checked before the command, so an unknown command with a bad name gets the
// name error and not "command not found". Past that check the name can go into the scripts that
// the branches below build.
CommandResult run_event_command(std::string_view command, const json& arguments,
                                const ShellContext& context) {
    const std::string* event = string_argument(arguments, "event");
    if (event == nullptr || !is_valid_event_name(*event)) {
        return failure("invalid event name: letters, digits, '-', '/', ':' and '_' only");
    }
    runtime::WebView& view = context.view;
    if (command == "listen") {
        const auto handler = u32_argument(arguments, "handler");
        if (!handler) {
            return failure("handler must be a callback id");
        }
        // The registry comes first because it hands out the id that the page script needs. The
        // same id is the answer, and the page sends it back as eventId to stop listening.
        const std::uint32_t id = context.events.add(*event, event_target(arguments), view.label());
        view.evaluate_script(listen_script(*event, id, *handler));
        return answer(id);
    }
    if (command == "unlisten") {
        const auto id = u32_argument(arguments, "eventId");
        if (!id) {
            return failure("eventId must be a listener id");
        }
        // The listener is taken out on both sides: first from the registry, so that later emits no
        // longer pick it, then from the page.
        context.events.remove(*event, *id);
        view.evaluate_script(unlisten_script(*event, *id));
        return answer(nullptr);
    }
    // An event sent without a payload carries null.
    const auto payload = arguments.find("payload");
    const json payload_value = payload != arguments.end() ? *payload : json(nullptr);
    std::optional<std::string> target;
    // Only emit_to reads the target; for a plain emit it stays empty, even if the arguments hold
    // one. A target that names some other label is answered with null, like an emit that nobody
    // listens to, and not with a failure.
    if (command == "emit_to") {
        target = event_target(arguments);
        if (!target) {
            return failure("target must be a window or web view label");
        }
        // This web view and its window are the only targets there are.
        if (*target != view.label() && *target != view.window_label()) {
            return answer(nullptr);
        }
    } else if (command != "emit") {
        return runtime::command_not_found(command);
    }
    // The registry picks the ids by event, web view and target. Without recipients no script is
    // run, and the answer is null either way.
    const auto ids = context.events.recipients(*event, view.label(), target);
    if (!ids.empty()) {
        view.evaluate_script(emit_script(*event, payload_value, ids));
    }
    return answer(nullptr);
}

// path

std::expected<std::filesystem::path, std::string> base_directory(const json& arguments,
                                                                 const DirectoryResolver& resolve) {
    // The number comes from the page, so its range is checked before the cast to the enum. The
    // check relies on Data being the lowest enumerator in use and AppLog the highest; a directory
    // added outside that range needs new bounds here.
    const auto number = u32_argument(arguments, "directory");
    if (!number || *number < static_cast<std::uint32_t>(BaseDirectory::Data) ||
        *number > static_cast<std::uint32_t>(BaseDirectory::AppLog)) {
        return std::unexpected(std::string("unknown base directory"));
    }
    // A context may come without a resolver; that is reported as an error instead of calling an
    // empty one.
    if (!resolve) {
        return std::unexpected(std::string("no directories are known"));
    }
    return resolve(static_cast<BaseDirectory>(*number));
}

// The commands are grouped by the arguments they need: a list of paths, a directory number, then a
// single path. The order shows in the errors: an unknown command without a path fails with "path
// must be a string", and only one with a path gets "command not found".
CommandResult run_path_command(std::string_view command, const json& arguments,
                               const ShellContext& context) {
    if (command == "join" || command == "resolve") {
        const auto paths = string_list_argument(arguments, "paths");
        if (!paths) {
            return failure("paths must be a list of strings");
        }
        // join returns before the current directory is read, so it still works when that directory
        // cannot be determined.
        if (command == "join") {
            return answer(path_ops::join(*paths));
        }
        std::error_code error;
        // The overload with an error code reports a failure, such as a deleted working directory,
        // without throwing.
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) {
            return failure("the current directory is unknown: " + error.message());
        }
        return answer(path_ops::resolve(*paths, current.string()));
    }
    if (command == "resolve_directory") {
        auto base = base_directory(arguments, context.directories);
        if (!base) {
            return failure(base.error());
        }
        const std::string* path = string_argument(arguments, "path");
        // The path is optional: join skips an empty part, so the answer is then the base directory
        // itself. An absolute path is put below the base, so "/data" and "/x" give "/data/x".
        return answer(path_ops::join({base->string(), path != nullptr ? *path : ""}));
    }
    const std::string* path = string_argument(arguments, "path");
    if (path == nullptr) {
        return failure("path must be a string");
    }
    if (command == "basename") {
        const std::string* suffix = string_argument(arguments, "ext");
        // A missing "ext" and one that is not a string both leave the name whole.
        return answer(path_ops::basename(
            *path, suffix != nullptr ? std::optional<std::string_view>(*suffix) : std::nullopt));
    }
    if (command == "dirname") {
        return answer(path_ops::dirname(*path));
    }
    if (command == "extname") {
        return answer(path_ops::extname(*path));
    }
    if (command == "is_absolute") {
        return answer(path_ops::is_absolute(*path));
    }
    if (command == "normalize") {
        return answer(path_ops::normalize(*path));
    }
    return runtime::command_not_found(command);
}

// window

using WindowQuery = json (*)(const runtime::WebView&);

// What the main window is made with and never changes.
constexpr bool main_window_minimizable = true;
constexpr bool main_window_maximizable = true;
constexpr bool main_window_closable = true;
constexpr bool main_window_always_on_top = false;
constexpr bool main_window_enabled = true;

// Queries that need no arguments, looked up by name in run_window_command. The lambdas capture
// nothing, so they convert to plain function pointers and the table can be constexpr. The count
// must match the entries: one too many entries does not compile, and one too few leaves an entry
// with an empty name and a null query, which an empty command name would call.
constexpr std::array<std::pair<std::string_view, WindowQuery>, 20> window_queries = {{
    {"title", [](const runtime::WebView& view) { return json(view.window_title()); }},
    {"inner_size", [](const runtime::WebView& view) { return size_value(view.inner_size()); }},
    {"outer_size", [](const runtime::WebView& view) { return size_value(view.outer_size()); }},
    {"inner_position",
     [](const runtime::WebView& view) { return position_value(view.inner_position()); }},
    {"outer_position",
     [](const runtime::WebView& view) { return position_value(view.outer_position()); }},
    {"scale_factor", [](const runtime::WebView& view) { return json(view.scale_factor()); }},
    {"is_maximized", [](const runtime::WebView& view) { return json(view.is_maximized()); }},
    {"is_minimized", [](const runtime::WebView& view) { return json(view.is_minimized()); }},
    {"is_fullscreen", [](const runtime::WebView& view) { return json(view.is_fullscreen()); }},
    {"is_focused", [](const runtime::WebView& view) { return json(view.is_focused()); }},
    {"is_visible", [](const runtime::WebView& view) { return json(view.is_visible()); }},
    {"is_decorated", [](const runtime::WebView& view) { return json(view.is_decorated()); }},
    {"is_resizable", [](const runtime::WebView& view) { return json(view.is_resizable()); }},
    {"is_minimizable", [](const runtime::WebView&) { return json(main_window_minimizable); }},
    {"is_maximizable", [](const runtime::WebView&) { return json(main_window_maximizable); }},
    {"is_closable", [](const runtime::WebView&) { return json(main_window_closable); }},
    {"is_always_on_top", [](const runtime::WebView&) { return json(main_window_always_on_top); }},
    {"is_enabled", [](const runtime::WebView&) { return json(main_window_enabled); }},
    {"theme", [](const runtime::WebView& view) { return json(view.theme()); }},
    {"get_all_windows",
     [](const runtime::WebView& view) { return json::array({view.window_label()}); }},
}};

json monitor_json(const runtime::Monitor& monitor) {
    return json{
        {"name", monitor.name},
        {"size", {{"width", monitor.size.width}, {"height", monitor.size.height}}},
        {"position", {{"x", monitor.position.x}, {"y", monitor.position.y}}},
        {"scaleFactor", monitor.scale_factor},
        {"workArea",
         {{"position", {{"x", monitor.work_area_position.x}, {"y", monitor.work_area_position.y}}},
          {"size",
           {{"width", monitor.work_area_size.width}, {"height", monitor.work_area_size.height}}}}}};
}

// Having no monitor to report is a normal answer, null, and not a failure.
json optional_monitor_json(const std::optional<runtime::Monitor>& monitor) {
    return monitor ? monitor_json(*monitor) : json(nullptr);
}

// The label check comes first and so covers all window commands. A call without a label, or with
// one that is not a string, means this window. After it the query table is tried, and then the
// commands that act, need arguments or can fail.
CommandResult run_window_command(std::string_view command, const json& arguments,
                                 runtime::WebView& view) {
    if (const std::string* label = string_argument(arguments, "label");
        label != nullptr && *label != view.window_label()) {
        return failure("window " + *label + " not found");
    }
    for (const auto& [name, query] : window_queries) {
        if (name == command) {
            return answer(query(view));
        }
    }
    if (command == "internal_toggle_maximize") {
        // A window of fixed size is left alone, and the page gets the same null answer as after a
        // toggle.
        if (view.is_resizable()) {
            view.toggle_maximize();
        }
        return answer(nullptr);
    }
    if (command == "available_monitors") {
        json all = json::array();
        for (const auto& monitor : view.monitors()) {
            all.push_back(monitor_json(monitor));
        }
        return answer(std::move(all));
    }
    if (command == "current_monitor") {
        return answer(optional_monitor_json(view.current_monitor()));
    }
    if (command == "primary_monitor") {
        return answer(optional_monitor_json(view.primary_monitor()));
    }
    if (command == "monitor_from_point") {
        // A missing coordinate becomes null and fails the number check below. Both branches make a
        // temporary, which the const reference keeps alive to the end of the block. Whole numbers
        // and fractions are both accepted and read as double.
        const json& x = arguments.is_object() ? arguments.value("x", json()) : json();
        const json& y = arguments.is_object() ? arguments.value("y", json()) : json();
        if (!x.is_number() || !y.is_number()) {
            return failure("monitor_from_point needs the numbers x and y");
        }
        return answer(
            optional_monitor_json(view.monitor_from_point(x.get<double>(), y.get<double>())));
    }
    if (command == "cursor_position") {
        const auto position = view.cursor_position();
        // Unlike a missing monitor, a missing pointer position is a failure, so a page never gets
        // null in place of coordinates.
        if (!position) {
            return failure("the pointer position is not available");
        }
        return answer(json{{"x", position->x}, {"y", position->y}});
    }
    return runtime::command_not_found(command);
}

// webview

CommandResult run_webview_command(std::string_view command, const json& arguments,
                                  runtime::WebView& view) {
    // Answered before the label check, so a label in the arguments plays no part here. The answer
    // is a list with one object.
    if (command == "get_all_webviews") {
        return answer(
            json::array({{{"label", view.label()}, {"windowLabel", view.window_label()}}}));
    }
    // Compared with the web view's own label, not with the window's as in run_window_command;
    // without a label this web view is meant.
    if (const std::string* label = string_argument(arguments, "label");
        label != nullptr && *label != view.label()) {
        return failure("webview " + *label + " not found");
    }
    // The web view fills its window.
    if (command == "webview_position") {
        return answer(position_value({0, 0}));
    }
    if (command == "webview_size") {
        return answer(size_value(view.inner_size()));
    }
    if (command == "internal_toggle_devtools") {
        return failure("developer tools are switched off in this shell");
    }
    return runtime::command_not_found(command);
}

}  // namespace

// Nullopt means that the group is not one of the shell's, which lets the caller tell it from a
// command that failed. An unknown command inside a known group does get a result, an error.
std::optional<CommandResult> run_shell_command(std::string_view group, std::string_view command,
                                               const runtime::CommandRequest& request,
                                               const ShellContext& context) {
    const json& arguments = arguments_of(request);
    if (group == "app") {
        return run_app_command(command);
    }
    if (group == "event") {
        return run_event_command(command, arguments, context);
    }
    if (group == "path") {
        return run_path_command(command, arguments, context);
    }
    if (group == "window") {
        return run_window_command(command, arguments, context.view);
    }
    if (group == "webview") {
        return run_webview_command(command, arguments, context.view);
    }
    // These groups are known but have nothing behind them. Whatever the command, the page gets an
    // error that says so, and the caller does not see the group as unknown.
    if (group == "image") {
        return failure("this shell has no images");
    }
    if (group == "menu") {
        return failure("this shell has no menus");
    }
    if (group == "tray") {
        return failure("this shell has no tray icons");
    }
    if (group == "resources") {
        return failure("this shell has no resources");
    }
    return std::nullopt;
}

// The returned resolver holds no state and does its lookup at each call, so a change of TMPDIR
// shows at the next one.
DirectoryResolver system_directories() {
    return [](BaseDirectory base) -> std::expected<std::filesystem::path, std::string> {
        using runtime::DirectoryKind;
        switch (base) {
            case BaseDirectory::Temp: {
                const char* tmpdir = std::getenv("TMPDIR");
                // Only an absolute TMPDIR counts; when it is unset, empty or relative, /tmp is
                // used.
                const bool usable = tmpdir != nullptr && tmpdir[0] == '/';
                return std::filesystem::path(usable ? tmpdir : "/tmp");
            }
            case BaseDirectory::Data:
                return runtime::resolve_directory(DirectoryKind::DataHome, config::identifier);
            case BaseDirectory::AppData:
                return runtime::resolve_directory(DirectoryKind::AppData, config::identifier);
            case BaseDirectory::AppLocalData:
                return runtime::resolve_directory(DirectoryKind::AppLocalData, config::identifier);
            case BaseDirectory::AppConfig:
                return runtime::resolve_directory(DirectoryKind::AppConfig, config::identifier);
            case BaseDirectory::AppCache:
                return runtime::resolve_directory(DirectoryKind::AppCache, config::identifier);
            case BaseDirectory::AppLog:
                return runtime::resolve_directory(DirectoryKind::AppLog, config::identifier);
        }
        // Reached by a value that no case names, which can happen because base_directory casts a
        // number after checking only its range.
        return std::unexpected(std::string("unknown base directory"));
    };
}

}  // namespace tessaryn::bridge
