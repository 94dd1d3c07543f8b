// The main window's navigation policy: stay on the app-local origin and the service's hosts,
// hand other web addresses to the system browser, refuse everything else.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "navigation/external_open.h"
#include "navigation/hand_off_budget.h"

namespace tessaryn::runtime {
struct NavigationTarget;
}

namespace tessaryn {

// Gives a refused web address to the system browser.
using HandOff = std::function<std::expected<void, std::error_code>(std::string_view url)>;

// The main window's navigation decision. True lets the navigation to `target` proceed. It judges
// the URL the runtime parsed: a refused http or https address is logged at WARN and handed off,
// whose failure is dropped; any other refused address is only logged. Record and hand-off carry
// the URL's serialisation. A URI that the URL parser rejected is refused and logged, so nothing
// unchecked reaches the window. With a `budget`, a refused web address is handed off only within
// it (one per press of the player, a few more that no player asked for); beyond it nothing is
// started, and the first refusal of a burst writes the burst's one WARN record instead of the
// address's own. Every record is one the page caused (lib/program_log.h).
bool gezinme_karari(const runtime::NavigationTarget& target,
                    const HandOff& hand_off = open_in_system_browser,
                    HandOffBudget* budget = nullptr);

// The record of a burst of hand-offs refused by `budget`, starting with `url`.
std::string hand_off_burst_record(const HandOffBudget& budget, std::string_view url);

}  // namespace tessaryn
