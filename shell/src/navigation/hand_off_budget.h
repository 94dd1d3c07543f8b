// How often a page may have the desktop's launcher started. A refused web address goes to the
// browser once per attempt, which is right for what pages do (a frame that embeds an outside
// address, a redirect, a link the player clicks) but would let a page start the launcher, and
// open a browser window, as often as it likes. The web engine calls every navigation that a
// click or a key sets off the player's (a click whose handler makes 40 outside frames, a key held
// down and its auto-repeat, every key of a game), so that alone says little. Here a press of the
// player (runtime::PlayerInput, counted at the window: never an auto-repeat) grants at most one
// hand-off, taken by the first outside navigation it sets off; whatever else it sets off shares
// the small budget of hand-offs that no player asked for, whose burst beyond it is refused
// without starting anything and gets one record. The player's own hand-offs are bounded too: a
// page that navigates outside at every key of its game gets at most so many of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace tessaryn {

enum class HandOffVerdict {
    HandOff,        // start the launcher
    RefuseAndTell,  // the first refusal of a burst: start nothing, write the burst's record
    Refuse,         // a later refusal of the same burst: start nothing, write nothing
};

// A navigation to an outside address, as the budget sees it.
struct HandOffAttempt {
    // The engine saw a click or a key start it.
    bool user_gesture = false;
    // The number of the player's latest press in the window when it came (0: none yet).
    std::uint64_t player_input = 0;
};

class HandOffBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // Within any `period`: at most `hand_offs` that no player asked for, and at most
    // `player_hand_offs` that the player's presses asked for; beyond those a press's hand-off
    // shares the first budget. Four of the player's own are more than a player opens by hand:
    // each hand-off brings the browser in front of the game, and the player has to come back to
    // the window for the next one. So no page starts the launcher more than seven times in any
    // ten seconds, whatever the player presses.
    static constexpr int default_hand_offs = 3;
    static constexpr int default_player_hand_offs = 4;
    static constexpr std::chrono::seconds default_period{10};

    explicit HandOffBudget(int hand_offs = default_hand_offs,
                           Clock::duration period = default_period,
                           int player_hand_offs = default_player_hand_offs)
        : m_hand_offs(hand_offs), m_player_hand_offs(player_hand_offs), m_period(period) {}

    // The verdict on one attempt made at `now` (not earlier than any attempt before it).
    HandOffVerdict judge(const HandOffAttempt& attempt, Clock::time_point now);

    int hand_offs() const { return m_hand_offs; }
    int player_hand_offs() const { return m_player_hand_offs; }
    Clock::duration period() const { return m_period; }

  private:
    // True when the attempt is the first that its press of the player set off, and the player's
    // budget has room.
    bool takes_player_grant(const HandOffAttempt& attempt, Clock::time_point now);

    int m_hand_offs;
    int m_player_hand_offs;
    Clock::duration m_period;
    std::deque<Clock::time_point> m_unasked;  // the unasked hand-offs within the last period
    std::deque<Clock::time_point> m_asked;    // the player's own within the last period
    std::uint64_t m_input_taken = 0;          // the last press whose grant has been taken
    bool m_refusing = false;                  // a burst is being refused
};

}  // namespace tessaryn
