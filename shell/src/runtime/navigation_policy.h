// How the shell answers the web engine's questions about a navigation: first the action (where
// to), then, for a navigation that went ahead, its answer (what came back).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/web_view.h"

namespace tessaryn::runtime {

// A navigation action as the engine describes it.
struct NavigationAction {
    bool is_link_click = false;           // a link was activated (by the user or by script)
    unsigned mouse_button = 0;            // 0: none, 1: left, 2: middle, 3: right
    std::optional<std::string_view> uri;  // the requested URI; none when the engine gave none
    bool is_user_gesture = false;         // the engine saw a click or a key start it
    std::uint64_t player_input = 0;       // the player's latest press (PlayerInput) by then
};

enum class NavigationPolicy {
    Use,            // the navigation goes ahead
    Ignore,         // the navigation does not happen
    LeaveToEngine,  // the shell does not decide; the engine's default applies
};

// Without a URI the engine decides. A middle click on a link (where a browser would open a new
// tab) is ignored: the page stays, nothing opens. A link to a data: or blob: URL that the player
// activated goes ahead, to be judged by its answer (decide_response): the engine hides whether
// the link carries a `download` attribute (a game's "export save"), and only such a link becomes
// a download without ever having an answer to judge. Every other action goes to `on_navigation`
// with the URI parsed once (no handler: allowed).
NavigationPolicy decide_navigation_action(const NavigationAction& action,
                                          const NavigationHandler& on_navigation);

// The answer to a navigation of any frame, before the engine shows it.
struct NavigationResponse {
    std::string_view uri;  // the request's URI
    bool can_show = true;  // the engine can show the answer's type
    int http_status = 0;   // the HTTP status; 0 when the answer has none
};

enum class ResponsePolicy {
    Use,            // the engine shows the answer
    Ignore,         // the navigation ends here; the frame keeps what it showed
    Download,       // the answer is offered to the player as a download
    LeaveToEngine,  // the engine's default: an attachment is downloaded, what it can show is shown
};

// An answer the engine cannot show is a download (as in a browser), except 204 and 205, which
// tell the frame to stay as it is. A data: or blob: answer that can be shown goes to
// `on_navigation` (no handler: allowed), as its action did not. Everything else is the engine's.
ResponsePolicy decide_response(const NavigationResponse& response,
                               const NavigationHandler& on_navigation);

}  // namespace tessaryn::runtime
