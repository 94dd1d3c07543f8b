/*
 * Keeps a count per kind and one byte allowance shared by all kinds, which refills in proportion
 * to the time passed. admit() charges the allowance for a record or counts the record as left out;
 * due_summaries() turns such counts into summaries and starts the kind afresh. Callers pass the
 * time in and do their own locking. Calling due_summaries() before admit() lets a record that
 * follows a finished burst be written, if the allowance covers both.
 */
#include "logging/record_budget.h"

#include <algorithm>

namespace tessaryn::logging {

void RecordBudget::regain(Clock::time_point now) {
    if (now <= m_refilled) {
        return;
    }
    using Seconds = std::chrono::duration<double>;
    // With the default limits this is 8000 / 3600, about 2.2 bytes a second. The cap below means
    // that time spent at a full allowance earns nothing extra.
    const double per_second = static_cast<double>(m_limits.allowance_bytes) /
                              Seconds(m_limits.allowance_regained_in).count();
    m_allowance = std::min(static_cast<double>(m_limits.allowance_bytes),
                           m_allowance + Seconds(now - m_refilled).count() * per_second);
    m_refilled = now;
}

bool RecordBudget::burst_over(const KindState& state, Clock::time_point now) const {
    // A gap of exactly `quiet` already ends the burst.
    return now - state.last >= m_limits.quiet;
}

RecordBudget::Verdict RecordBudget::admit(std::string_view kind, std::size_t bytes,
                                          Clock::time_point now) {
    regain(now);
    auto found = m_kinds.find(kind);
    if (found == m_kinds.end()) {
        found = m_kinds.emplace(std::string(kind), KindState{}).first;
    } else if (found->second.left_out == 0 && burst_over(found->second, now)) {
        // Only for a kind with nothing left out; otherwise the count restarts when due_summaries()
        // reports the burst.
        found->second.written_in_burst = 0;
    }
    KindState& state = found->second;
    // Set for left-out records too, so a page that keeps writing keeps its burst open and puts off
    // the summary.
    state.last = now;
    // Once one record is left out, shorter ones stay out as well: with 150 bytes to spend, a
    // 200-byte record is refused, and a 100-byte one right after it is only counted.
    if (state.left_out == 0 && state.written_in_burst < m_limits.burst_records &&
        static_cast<double>(bytes) <= m_allowance) {
        ++state.written_in_burst;
        m_allowance -= static_cast<double>(bytes);
        return Verdict::Write;
    }
    ++state.left_out;
    return Verdict::LeaveOut;
}

std::vector<RecordBudget::Summary> RecordBudget::due_summaries(Clock::time_point now) {
    regain(now);
    std::vector<Summary> due;
    for (auto& [kind, state] : m_kinds) {
        // With 300 bytes to spend and three bursts over, two summaries are paid at 120 each; the
        // third finds 60 and keeps its count for a later call.
        if (state.left_out == 0 || !burst_over(state, now) ||
            static_cast<double>(m_limits.summary_bytes) > m_allowance) {
            continue;
        }
        m_allowance -= static_cast<double>(m_limits.summary_bytes);
        due.push_back({kind, state.left_out});
        state.left_out = 0;
        state.written_in_burst = 0;
    }
    return due;
}

std::vector<RecordBudget::Summary> RecordBudget::remaining_summaries() {
    std::vector<Summary> remaining;
    for (auto& [kind, state] : m_kinds) {
        if (state.left_out > 0) {
            remaining.push_back({kind, state.left_out});
            state.left_out = 0;
        }
    }
    return remaining;
}

std::optional<RecordBudget::Clock::time_point> RecordBudget::next_due() const {
    std::optional<Clock::time_point> next;
    for (const auto& [kind, state] : m_kinds) {
        if (state.left_out > 0 && (!next || state.last + m_limits.quiet < *next)) {
            next = state.last + m_limits.quiet;
        }
    }
    if (!next) {
        return next;
    }
    // Not before the allowance can pay for a summary.
    const double missing = static_cast<double>(m_limits.summary_bytes) - m_allowance;
    // m_allowance is the amount as of m_refilled, so the wait is counted from there. If 60 bytes
    // are missing, that is 60 * 3600 / 8000 = 27 seconds; rounding up avoids waking just before
    // the summary can be paid.
    if (missing > 0) {
        using Seconds = std::chrono::duration<double>;
        const double seconds = missing * Seconds(m_limits.allowance_regained_in).count() /
                               static_cast<double>(m_limits.allowance_bytes);
        const auto paid = m_refilled + std::chrono::ceil<Clock::duration>(Seconds(seconds));
        next = std::max(*next, paid);
    }
    return next;
}

}  // namespace tessaryn::logging
