// Page events: which listeners the pages have registered, and the scripts by which the shell
// adds, removes and reaches them in a page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaryn::bridge {

// Letters, digits, '-', '/', ':' and '_' only, and not empty.
bool is_valid_event_name(std::string_view name);

class EventRegistry {
  public:
    // Records a listener of `event` in the web view `webview_label`, for events sent to
    // `target` (a window or web view label; none: every target). Returns its id.
    std::uint32_t add(std::string event, std::optional<std::string> target,
                      std::string webview_label);
    void remove(std::string_view event, std::uint32_t id);

    // The listeners in `webview_label` that an event sent to `target` (none: emitted to all)
    // reaches, in registration order.
    std::vector<std::uint32_t> recipients(std::string_view event, std::string_view webview_label,
                                          const std::optional<std::string>& target) const;

  private:
    struct Listener {
        std::uint32_t id = 0;
        std::string event;
        std::optional<std::string> target;
        std::string webview_label;
    };
    std::vector<Listener> m_listeners;
    std::uint32_t m_next_id = 1;
};

// Registers listener `id` of `event` in the page, running the page callback `handler_id`.
std::string listen_script(std::string_view event, std::uint32_t id, std::uint32_t handler_id);
// Removes listener `id` of `event` from the page, and its page callback.
std::string unlisten_script(std::string_view event, std::uint32_t id);
// Delivers `event` with `payload` to the page's listeners `ids`.
std::string emit_script(std::string_view event, const nlohmann::json& payload,
                        const std::vector<std::uint32_t>& ids);

}  // namespace tessaryn::bridge
