#include "navigation/hand_off_budget.h"

namespace tessaryn {

namespace {

void forget_older_than(std::deque<HandOffBudget::Clock::time_point>& recent,
                       HandOffBudget::Clock::time_point now,
                       HandOffBudget::Clock::duration period) {
    while (!recent.empty() && now - recent.front() >= period) {
        recent.pop_front();
    }
}

}  // namespace

bool HandOffBudget::takes_player_grant(const HandOffAttempt& attempt, Clock::time_point now) {
    if (!attempt.user_gesture || attempt.player_input <= m_input_taken) {
        return false;
    }
    // The press's one grant is taken, whether the player's budget has room for it or not.
    m_input_taken = attempt.player_input;
    forget_older_than(m_asked, now, m_period);
    if (static_cast<int>(m_asked.size()) >= m_player_hand_offs) {
        return false;
    }
    m_asked.push_back(now);
    return true;
}

HandOffVerdict HandOffBudget::judge(const HandOffAttempt& attempt, Clock::time_point now) {
    if (takes_player_grant(attempt, now)) {
        return HandOffVerdict::HandOff;
    }
    forget_older_than(m_unasked, now, m_period);
    if (static_cast<int>(m_unasked.size()) < m_hand_offs) {
        m_unasked.push_back(now);
        m_refusing = false;
        return HandOffVerdict::HandOff;
    }
    const bool first_refusal = !m_refusing;
    m_refusing = true;
    return first_refusal ? HandOffVerdict::RefuseAndTell : HandOffVerdict::Refuse;
}

}  // namespace tessaryn
