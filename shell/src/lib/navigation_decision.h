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

// Gives a refused web address to the system browser.
using HandOff = std::function<std::expected<void, std::error_code>(std::string_view url)>;

// The program's hand-off: tarayiciya_ver on this machine.
std::expected<void, std::error_code> hand_to_system_browser(std::string_view url);

// The decision on a parsed URL; parses nothing. True lets the navigation to `target` proceed.
// A refused http or https address is logged at WARN and handed off, whose failure is dropped;
// any other refused address is only logged. Record and hand-off carry the serialisation.
bool gezinme_karari(const url::Url& target, const HandOff& hand_off = hand_to_system_browser);

// The main window's navigation handler: gezinme_karari on the URL the runtime parsed. A URI
// that the URL parser rejected is refused and logged, so nothing unchecked reaches the window.
bool decide_navigation(const runtime::NavigationTarget& target,
                       const HandOff& hand_off = hand_to_system_browser);

}  // namespace tessaryn
