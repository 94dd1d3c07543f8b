// How the shell answers the web engine's question about a navigation action.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/web_view.h"

namespace tessaryn::runtime {

// A navigation action as the engine describes it.
struct NavigationAction {
    bool is_link_click = false;           // the user activated a link
    unsigned mouse_button = 0;            // 0: none, 1: left, 2: middle, 3: right
    std::optional<std::string_view> uri;  // the requested URI; none when the engine gave none
};

enum class NavigationPolicy {
    Use,            // the navigation goes ahead
    Ignore,         // the navigation does not happen
    LeaveToEngine,  // the shell does not decide; the engine's default applies
};

// Without a URI the engine decides. A middle click on a link (where a browser would open a new
// tab) is ignored: the page stays, nothing opens. Every other action goes to `on_navigation`
// with the URI parsed once (no handler: allowed).
NavigationPolicy decide_navigation_action(const NavigationAction& action,
                                          const NavigationHandler& on_navigation);

}  // namespace tessaryn::runtime
