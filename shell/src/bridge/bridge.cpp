/*
 * Brings page commands from two transports onto one checked path and sends each result back the
 * way its request came. handle_ipc_request and handle_channel_message parse their own input, fill
 * in the view's labels and call handle, which tests the key, then the access list, and only then
 * dispatches. Dispatch offers a module command to the shell's own commands first and to the
 * modules after that. The event registry is shared state: shell commands receive it through their
 * context, and report_drag reads it to find the listeners to notify. Labels and page URL must be
 * set before handle runs, because the access check reads them.
 */
#include "bridge/bridge.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <variant>

#include "bridge/ipc_request.h"
#include "bridge/json_literal.h"
#include "bridge/page_scripts.h"
#include "bridge/protocol.h"

namespace tessaryn::bridge {

namespace {

constexpr std::string_view module_prefix = "plugin:";

// A browser lets a page of another origin read a reply only with the first header, and lets its
// script see response_header only with the second.
void add_cors_headers(runtime::SchemeResponse& response) {
    response.headers.push_back({"Access-Control-Allow-Origin", "*"});
    response.headers.push_back({"Access-Control-Expose-Headers", std::string(response_header)});
}

runtime::SchemeResponse text_response(int status, std::string text) {
    runtime::SchemeResponse response{status, {{"Content-Type", "text/plain"}}, std::move(text)};
    add_cors_headers(response);
    return response;
}

// The status keeps its default for failures too, so the page has to tell success from failure by
// response_header, which holds "ok" or "error".
runtime::SchemeResponse command_response(const runtime::CommandResult& result) {
    runtime::SchemeResponse response;
    response.headers.push_back({std::string(response_header), result ? "ok" : "error"});
    if (!result) {
        response.headers.push_back({"Content-Type", "application/json"});
        response.body = json_literal(result.error());
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*result)) {
        // Bytes travel raw in the body; the content type is what distinguishes them from a JSON
        // result.
        response.headers.push_back({"Content-Type", "application/octet-stream"});
        response.body.assign(bytes->begin(), bytes->end());
    } else {
        response.headers.push_back({"Content-Type", "application/json"});
        response.body = json_literal(std::get<nlohmann::json>(*result));
    }
    add_cors_headers(response);
    return response;
}

// The script that runs the page callback `id` with `value`.
std::string callback_script(std::uint32_t id, const nlohmann::json& value) {
    // The id is printed as a bare number, while the value goes through json_literal because it
    // becomes part of script source.
    return std::string(page_internals) + ".runCallback(" + std::to_string(id) + ", " +
           json_literal(value) + ");";
}

// A script can carry only text, so on the channel a binary result turns into an array of numbers:
// the bytes 1, 2, 255 become [1,2,255].
nlohmann::json as_json(const runtime::Payload& payload) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&payload)) {
        return nlohmann::json(*bytes);
    }
    return std::get<nlohmann::json>(payload);
}

// Compares every byte, so the time taken does not tell how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b) {
    // The loop indexes b by the size of a, so the sizes must agree first. This early exit depends
    // on the length alone, not on the content.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A bit once set stays set: equal bytes add 0, while 0x41 against 0x43 adds 2 and makes
        // the final result false.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace

Bridge::Bridge(std::optional<std::string> invoke_key,
               std::vector<std::shared_ptr<runtime::Module>> modules, DirectoryResolver directories,
               const AccessList& access)
    : m_invoke_key(std::move(invoke_key)),
      m_modules(std::move(modules)),
      m_directories(std::move(directories)),
      m_access(access) {}

std::vector<std::string> Bridge::page_scripts(std::string_view window_label,
                                              std::string_view webview_label) const {
    PageScriptInputs inputs;
    // Scripts are assembled even when there is no key. Whatever they then send is refused, because
    // has_invoke_key tests the optional before it compares anything.
    inputs.invoke_key = m_invoke_key.value_or("");
    inputs.window_label = std::string(window_label);
    inputs.webview_label = std::string(webview_label);
    for (const auto& module : m_modules) {
        std::string script = module->page_script();
        if (!script.empty()) {
            inputs.module_scripts.push_back(std::move(script));
        }
    }
    return assemble_page_scripts(inputs);
}

bool Bridge::has_invoke_key(std::string_view key) const {
    return m_invoke_key && same_secret(*m_invoke_key, key);
}

// The two layers of the result mean different things: nullopt tells the caller to stay silent,
// while an error inside the result is an answer that the page receives.
std::optional<runtime::CommandResult> Bridge::handle(const runtime::CommandRequest& request,
                                                     runtime::WebView& view) {
    // 1. A request without this run's key comes from outside the page scripts: drop it.
    if (!has_invoke_key(request.invoke_key)) {
        std::fputs("ipc: a command request with a wrong invoke key was dropped\n", stderr);
        return std::nullopt;
    }
    // 2. Local or remote.
    const runtime::ExecutionContext context = execution_context(request.page_url);
    // 3. The access list.
    const bool granted = is_access_granted(m_access, request.command, context, request.page_url,
                                           request.window_label, request.webview_label);
    // 4. Refusal.
    const bool is_module_command = request.command.starts_with(module_prefix);
    // A module command needs a grant in every case, an application command only when
    // has_app_manifest is set. With it off, an ungranted "foo" passes here and ends as not found
    // in dispatch, while an ungranted "plugin:a|b" is refused. The channel data command is exempt
    // from both rules.
    if ((is_module_command || m_access.has_app_manifest) &&
        request.command != fetch_channel_data_command && !granted) {
        return std::unexpected(
            nlohmann::json("Command " + request.command + " not allowed by ACL"));
    }
    // 5. Dispatch.
    try {
        return dispatch(request, view);
    } catch (const std::exception& e) {
        // A command must not take the shell down with it; the page gets the reason.
        return std::unexpected(nlohmann::json(std::string(e.what())));
    }
}

runtime::CommandResult Bridge::dispatch(const runtime::CommandRequest& request,
                                        runtime::WebView& view) {
    // Tested ahead of the prefix, so this command, which handle lets through without a grant, ends
    // here and reaches no module.
    if (request.command == fetch_channel_data_command) {
        // No command of this shell streams data back, so there is never anything to collect.
        return std::unexpected(nlohmann::json("no channel data to fetch"));
    }
    if (request.command.starts_with(module_prefix)) {
        return dispatch_module_command(request, view);
    }
    // The program registers no application commands.
    return runtime::command_not_found(request.command);
}

runtime::CommandResult Bridge::dispatch_module_command(const runtime::CommandRequest& request,
                                                       runtime::WebView& view) {
    // For "plugin:a|b" the id is "a|b", the bar is at 1, the module is "a" and the command "b".
    // Without a bar the whole id is the module and the command is empty. These views point into
    // request.command.
    const std::string_view id = std::string_view(request.command).substr(module_prefix.size());
    const std::size_t bar = id.find('|');
    const std::string_view module = id.substr(0, bar);
    const std::string_view command =
        bar == std::string_view::npos ? std::string_view() : id.substr(bar + 1);

    const ShellContext context{view, m_events, m_directories};
    // The shell's own commands come first, so they win over a module that uses the same names. An
    // empty result means the search goes on.
    if (auto result = run_shell_command(module, command, request, context)) {
        return std::move(*result);
    }
    // The first module of that name takes the command, and its answer is final even if it is an
    // error.
    for (const auto& candidate : m_modules) {
        if (candidate->name() == module) {
            return candidate->handle_command(command, request);
        }
    }
    return runtime::command_not_found(command);
}

std::optional<runtime::SchemeResponse> Bridge::handle_ipc_request(
    const runtime::SchemeRequest& request, runtime::WebView* view) {
    // This is the preflight a browser sends before a cross-origin POST with custom headers; it
    // withholds the POST if they are not allowed. It runs no command, so it is answered before the
    // view is needed.
    if (request.method == "OPTIONS") {
        runtime::SchemeResponse response{200, {{"Access-Control-Allow-Headers", "*"}}, {}};
        add_cors_headers(response);
        return response;
    }
    if (request.method != "POST") {
        return text_response(405, "only POST and OPTIONS are allowed");
    }
    if (view == nullptr) {
        return text_response(500, "failed to acquire webview reference");
    }
    // A malformed request gets an error text, unlike one with a wrong key, which gets no answer at
    // all.
    auto command = parse_ipc_post(request);
    if (!command) {
        return text_response(500, command.error());
    }
    // The labels come from the view and not from the request, so a page cannot claim the grants of
    // another window.
    command->webview_label = view->label();
    command->window_label = view->window_label();
    auto result = handle(*command, *view);
    if (!result) {
        return std::nullopt;
    }
    return command_response(*result);
}

void Bridge::handle_channel_message(std::string_view text, runtime::WebView& view) {
    auto command = parse_channel_message(text);
    if (!command) {
        // Without a parsed message there is no callback id to answer to, so the error goes to the
        // page's console, quoted as a literal to keep it from running as script.
        view.evaluate_script("console.error(" + json_string_literal(command.error()) + ");");
        return;
    }
    // The channel tells nothing of the sender, so it is judged by the page the view has
    // committed. While a load is under way the sender may be the page that is leaving or the one
    // that is coming: the message is dropped rather than judged by the wrong one.
    std::optional<std::string> page = view.committed_page_uri();
    if (!page) {
        std::fputs("ipc: a channel message that arrived while the page was changing was dropped\n",
                   stderr);
        return;
    }
    command->page_url = std::move(*page);
    command->webview_label = view.label();
    command->window_label = view.window_label();
    auto result = handle(*command, view);
    if (!result) {
        return;
    }
    // *result is the command's outcome and **result its payload. Exactly one of the two page
    // callbacks runs.
    if (*result) {
        view.evaluate_script(callback_script(command->callback, as_json(**result)));
    } else {
        view.evaluate_script(callback_script(command->error, result->error()));
    }
}

void Bridge::report_drag(const runtime::DragEvent& event, runtime::WebView& view) {
    std::string_view name;
    nlohmann::json payload;
    // The JSON library turns a braced list of pairs that each start with a string into an object,
    // so the page reads x and y by name.
    const nlohmann::json position = {{"x", event.position.x}, {"y", event.position.y}};
    switch (event.kind) {
        case runtime::DragEventKind::Enter:
            name = drag_enter_event;
            payload = {{"paths", event.paths}, {"position", position}};
            break;
        case runtime::DragEventKind::Over:
            name = drag_over_event;
            payload = {{"position", position}};
            break;
        case runtime::DragEventKind::Drop:
            name = drag_drop_event;
            payload = {{"paths", event.paths}, {"position", position}};
            break;
        case runtime::DragEventKind::Leave:
            name = drag_leave_event;
            payload = nullptr;
            break;
    }
    // No target is given, so each listener of this event in this view is reached, whatever target
    // it registered for; other web views are left out.
    const auto ids = m_events.recipients(name, view.label(), std::nullopt);
    if (!ids.empty()) {
        view.evaluate_script(emit_script(name, payload, ids));
    }
}

}  // namespace tessaryn::bridge
