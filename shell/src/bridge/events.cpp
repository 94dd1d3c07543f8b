/*
 * Keeps the shell's list of page event listeners and builds the scripts that act on them inside a
 * page. The id that add returns also goes into the scripts, so registry and page mean the same
 * listener by it. To deliver an event, recipients picks the ids and emit_script addresses them.
 * Registry and page are changed separately: add and remove run no script, and the script builders
 * leave the registry alone.
 */
#include "bridge/events.h"

#include <algorithm>

#include "bridge/json_literal.h"
#include "bridge/page_scripts.h"
#include "bridge/page_scripts_js.h"
#include "bridge/protocol.h"

namespace tessaryn::bridge {

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::uint32_t EventRegistry::add(std::string event, std::optional<std::string> target,
                                 std::string webview_label) {
    // Ids count up across all events and views, and remove does not free them for reuse.
    const std::uint32_t id = m_next_id++;
    m_listeners.push_back(
        Listener{id, std::move(event), std::move(target), std::move(webview_label)});
    return id;
}

void EventRegistry::remove(std::string_view event, std::uint32_t id) {
    // Both id and event must match; an unknown pair changes nothing.
    std::erase_if(m_listeners, [&](const Listener& listener) {
        return listener.id == id && listener.event == event;
    });
}

std::vector<std::uint32_t> EventRegistry::recipients(
    std::string_view event, std::string_view webview_label,
    const std::optional<std::string>& target) const {
    std::vector<std::uint32_t> ids;
    for (const Listener& listener : m_listeners) {
        // Labels are compared exactly. Past this test, a listener with target "a" gets an event
        // sent to "a" or to everyone, but not one sent to "b".
        if (listener.event != event || listener.webview_label != webview_label) {
            continue;
        }
        // A listener without a target hears every event; one with a target hears events sent to
        // everyone and those sent to its target.
        if (!target || !listener.target || *listener.target == *target) {
            ids.push_back(listener.id);
        }
    }
    return ids;
}

std::string listen_script(std::string_view event, std::uint32_t id, std::uint32_t handler_id) {
    return fill_template(embedded::event_listen, {{"EVENT", json_string_literal(event)},
                                                  {"LISTENER_ID", std::to_string(id)},
                                                  {"HANDLER_ID", std::to_string(handler_id)}});
}

std::string unlisten_script(std::string_view event, std::uint32_t id) {
    return fill_template(embedded::event_unlisten, {{"EVENT", json_string_literal(event)},
                                                    {"LISTENER_ID", std::to_string(id)}});
}

std::string emit_script(std::string_view event, const nlohmann::json& payload,
                        const std::vector<std::uint32_t>& ids) {
    const nlohmann::json record = {{"event", event}, {"payload", payload}};
    return std::string(dispatch_event) + "(" + json_literal(record) + ", " +
           json_literal(nlohmann::json(ids)) + ");";
}

}  // namespace tessaryn::bridge
