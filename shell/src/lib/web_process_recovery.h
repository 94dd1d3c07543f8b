// What the main window does when its web process ends: the page is gone and the window would
// keep its last picture for ever, so the start page is loaded again and brings the player back
// to the service. A process that keeps ending is not restarted in a loop: the third end within a
// minute has the start page show its error box, which waits for the player, and the fourth (the
// error page's own process ended too, or the player's retry did) stops the recovery for the rest
// of this start: a web process that dies at every launch would otherwise be started again and
// again, each time with a record, for as long as the window is open. The window then keeps what
// it shows; the player can still close it, and the next start begins afresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string_view>

#include "runtime/web_view.h"

namespace tessaryn {

enum class RecoveryStep {
    ReloadStartPage,     // the start page probes the service and moves on to it
    ShowStartPageError,  // the start page shows its error box; the player may retry
    Stop,                // nothing is loaded any more, and one record says so
    StayStopped,         // an end after the stop: nothing to do, nothing to write
};

class WebProcessRecovery {
  public:
    using Clock = std::chrono::steady_clock;
    // The third end within a minute stops the reloading, the fourth the recovery.
    static constexpr std::size_t ends_before_giving_up = 3;
    static constexpr std::size_t ends_before_stopping = 4;
    static constexpr Clock::duration counting_period = std::chrono::minutes(1);

    RecoveryStep on_web_process_ended(Clock::time_point now);

    // How many times the process has ended within the counting period, the last end included.
    std::size_t ends_within_period() const { return m_recent_ends.size(); }

  private:
    std::deque<Clock::time_point> m_recent_ends;
    bool m_stopped = false;
};

// The start page's address for a step that loads it: the page itself, or with the fragment that
// has it show its error box at once.
std::string_view start_page_address(RecoveryStep step);

// The record's text: why the process ended, what the window does about it and, when it gives
// up or stops, how many times the process has ended within the minute. The window writes a
// Stop's record as an ERROR, the others as WARNs.
std::string web_process_end_record(runtime::WebProcessEnd reason, RecoveryStep step,
                                   std::size_t ends_within_period);

}  // namespace tessaryn
