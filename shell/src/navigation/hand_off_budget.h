// How often a page may have the desktop's launcher started when no player asked for it. A refused
// web address goes to the browser once per attempt, which is right for what pages do (a frame
// that embeds an outside address, a redirect) but would let a page start the launcher, and open a
// browser window, as often as its script likes. So attempts that no click or key of the player
// started share a small budget; beyond it they are refused without starting anything, and the
// burst gets one record. What the player asked for always goes through and costs nothing.
#pragma once

#include <chrono>
#include <deque>

namespace tessaryn {

enum class HandOffVerdict {
    HandOff,        // start the launcher
    RefuseAndTell,  // the first refusal of a burst: start nothing, write the burst's record
    Refuse,         // a later refusal of the same burst: start nothing, write nothing
};

class HandOffBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // At most `hand_offs` unasked hand-offs within any `period`.
    static constexpr int default_hand_offs = 3;
    static constexpr std::chrono::seconds default_period{10};

    explicit HandOffBudget(int hand_offs = default_hand_offs,
                           Clock::duration period = default_period)
        : m_hand_offs(hand_offs), m_period(period) {}

    // The verdict on one attempt made at `now` (not earlier than any attempt before it).
    HandOffVerdict judge(bool asked_by_player, Clock::time_point now);

    int hand_offs() const { return m_hand_offs; }
    Clock::duration period() const { return m_period; }

  private:
    int m_hand_offs;
    Clock::duration m_period;
    std::deque<Clock::time_point> m_recent;  // the unasked hand-offs within the last period
    bool m_refusing = false;                 // a burst is being refused
};

}  // namespace tessaryn
