// The main window's navigation policy: stay on the app-local origin and the service's hosts,
// hand other web addresses to the system browser, refuse everything else.
#pragma once

#include <expected>
#include <functional>
#include <string_view>
#include <system_error>

namespace tessaryn::url {
class Url;
}
namespace tessaryn::runtime {
struct NavigationTarget;
}

namespace tessaryn {

// Gives a refused web address to the system browser (tarayiciya_ver in the program).
using HandOff = std::function<std::expected<void, std::error_code>(std::string_view url)>;

// True lets the navigation to `target` proceed. A refused http or https address is logged at
// WARN and handed off, whose failure is dropped; any other refused address is only logged.
bool gezinme_karari(const url::Url& target);
bool gezinme_karari(const url::Url& target, const HandOff& hand_off);

// The main window's navigation handler. A URI that the URL parser rejected is refused and
// logged, so nothing unchecked reaches the window.
bool decide_navigation(const runtime::NavigationTarget& target);
// The same with the hand-off supplied by the caller. A name of its own, not an overload, so that
// `decide_navigation` can be stored as a handler by name.
bool decide_navigation_with(const runtime::NavigationTarget& target, const HandOff& hand_off);

}  // namespace tessaryn
