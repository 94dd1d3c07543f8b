/*
 * Judges unasked hand-offs by a sliding window of granted times; refused attempts are not stored,
 * so they never prolong it.
 */
#include "navigation/hand_off_budget.h"

namespace tessaryn {

HandOffVerdict HandOffBudget::judge(bool asked_by_player, Clock::time_point now) {
    if (asked_by_player) {
        return HandOffVerdict::HandOff;
    }
    // With the defaults, grants at 0, 1 and 2 s block further ones until 10 s.
    while (!m_recent.empty() && now - m_recent.front() >= m_period) {
        m_recent.pop_front();
    }
    if (static_cast<int>(m_recent.size()) < m_hand_offs) {
        m_recent.push_back(now);
        m_refusing = false;
        return HandOffVerdict::HandOff;
    }
    const bool first_refusal = !m_refusing;
    m_refusing = true;
    return first_refusal ? HandOffVerdict::RefuseAndTell : HandOffVerdict::Refuse;
}

}  // namespace tessaryn
