#include "runtime/navigation_policy.h"

#include "url/url.h"

namespace tessaryn::runtime {

namespace {

constexpr unsigned middle_button = 2;

bool is_middle_click_on_link(const NavigationAction& action) {
    return action.is_link_click && action.mouse_button == middle_button;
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
    const NavigationTarget target{*action.uri, parsed ? &*parsed : nullptr};
    const bool allowed = !on_navigation || on_navigation(target);
    return allowed ? NavigationPolicy::Use : NavigationPolicy::Ignore;
}

}  // namespace tessaryn::runtime
