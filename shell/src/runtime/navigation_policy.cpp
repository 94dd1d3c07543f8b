#include "runtime/navigation_policy.h"

#include "url/url.h"

namespace tessaryn::runtime {

namespace {

constexpr unsigned middle_button = 2;

bool is_middle_click_on_link(const NavigationAction& action) {
    return action.is_link_click && action.mouse_button == middle_button;
}

// Addresses whose content the page made itself: loading one asks nothing of the network.
bool is_page_made_url(const url::Url& parsed) {
    return parsed.scheme() == "data" || parsed.scheme() == "blob";
}

bool allowed_by(const NavigationHandler& on_navigation, std::string_view uri,
                const url::Url* parsed, bool user_gesture = false, std::uint64_t player_input = 0) {
    return !on_navigation ||
           on_navigation(NavigationTarget{uri, parsed, user_gesture, player_input});
}

}  // namespace

NavigationPolicy decide_navigation_action(const NavigationAction& action,
                                          const NavigationHandler& on_navigation) {
    if (!action.uri) {
        return NavigationPolicy::LeaveToEngine;
    }
    if (is_middle_click_on_link(action)) {
        return NavigationPolicy::Ignore;
    }
    const auto parsed = url::parse(*action.uri);
    // Limited to the player's own link activations: letting a navigation go on to its answer
    // costs more than refusing it at once (the page's beforeunload runs, and a navigation the
    // page starts right after the refusal of the answer can be lost in the engine).
    if (parsed && is_page_made_url(*parsed) && action.is_link_click && action.is_user_gesture) {
        return NavigationPolicy::Use;
    }
    return allowed_by(on_navigation, *action.uri, parsed ? &*parsed : nullptr,
                      action.is_user_gesture, action.player_input)
               ? NavigationPolicy::Use
               : NavigationPolicy::Ignore;
}

ResponsePolicy decide_response(const NavigationResponse& response,
                               const NavigationHandler& on_navigation) {
    if (!response.can_show) {
        constexpr int no_content = 204;
        constexpr int reset_content = 205;
        const bool stays =
            response.http_status == no_content || response.http_status == reset_content;
        return stays ? ResponsePolicy::LeaveToEngine : ResponsePolicy::Download;
    }
    const auto parsed = url::parse(response.uri);
    if (!parsed || !is_page_made_url(*parsed)) {
        return ResponsePolicy::LeaveToEngine;
    }
    return allowed_by(on_navigation, response.uri, &*parsed) ? ResponsePolicy::Use
                                                             : ResponsePolicy::Ignore;
}

}  // namespace tessaryn::runtime
