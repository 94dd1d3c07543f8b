/*
 * Sorts records by whether a page cause is current on the calling thread of control, and puts
 * those that have one through the budget. The budget is touched only under m_mutex; inner sink
 * writes and wake requests happen after the lock is released. Each locked step takes out the
 * summaries to write, and those that keep the program running also read the next due time.
 */
#include "logging/page_record_gate.h"

#include <algorithm>
#include <utility>

#include "logging/log_facility.h"
#include "logging/page_cause.h"

namespace tessaryn::logging {

namespace {

// About the length of the record's line: the time stamp and the brackets, the target and the
// message as the facility cuts it.
std::size_t line_bytes(std::string_view target, std::string_view message) {
    // A 100-byte message with a 7-byte target, both within the facility's caps, counts as 32 + 7 +
    // 100 = 139 bytes.
    constexpr std::size_t stamp_and_brackets = 32;
    return stamp_and_brackets + std::min(target.size(), max_target_bytes) +
           std::min(message.size(), max_message_bytes);
}

}  // namespace

PageRecordGate::PageRecordGate(std::shared_ptr<Sink> inner, RecordBudget budget,
                               Summaries summaries, std::function<Clock::time_point()> now)
    : m_inner(std::move(inner)),
      m_summaries(std::move(summaries)),
      m_now(std::move(now)),
      m_budget(std::move(budget)) {}

void PageRecordGate::write(Level level, std::string_view target, std::string_view message) {
    const std::optional<std::string_view> kind = current_page_cause();
    if (!kind) {
        m_inner->write(level, target, message);
        return;
    }
    std::vector<RecordBudget::Summary> due;
    RecordBudget::Verdict verdict;
    std::optional<Clock::time_point> next;
    {
        const std::lock_guard lock(m_mutex);
        // Read under the lock, so that with a steady clock the budget sees times that never run
        // backwards between threads.
        const Clock::time_point now = m_now();
        // A burst of the kind that ended before this record gets its summary first.
        due = m_budget.due_summaries(now);
        verdict = m_budget.admit(*kind, line_bytes(target, message), now);
        // Asked after admit(), which may just have left out this record and so made a summary
        // necessary.
        next = m_budget.next_due();
    }
    write_summaries(due);
    if (verdict == RecordBudget::Verdict::Write) {
        m_inner->write(level, target, message);
    }
    // Called without the lock: a wake function that calls write_due_summaries() at once would
    // otherwise lock m_mutex twice.
    ask_to_wake(next);
}

void PageRecordGate::write_due_summaries() {
    std::vector<RecordBudget::Summary> due;
    std::optional<Clock::time_point> next;
    {
        const std::lock_guard lock(m_mutex);
        due = m_budget.due_summaries(m_now());
        next = m_budget.next_due();
    }
    write_summaries(due);
    ask_to_wake(next);
}

void PageRecordGate::finish() {
    std::vector<RecordBudget::Summary> remaining;
    {
        const std::lock_guard lock(m_mutex);
        // Taking the summaries resets their counts, so a second finish() does not repeat them.
        remaining = m_budget.remaining_summaries();
    }
    write_summaries(remaining);
    m_inner->finish();
}

void PageRecordGate::write_summaries(const std::vector<RecordBudget::Summary>& summaries) {
    for (const RecordBudget::Summary& summary : summaries) {
        // Goes straight to the inner sink; through write() a summary could itself be counted as a
        // page's record.
        m_inner->write(m_summaries.level, m_summaries.target,
                       m_summaries.text(summary.kind, summary.left_out));
    }
}

void PageRecordGate::ask_to_wake(std::optional<Clock::time_point> when) {
    if (when && m_summaries.wake) {
        m_summaries.wake(*when);
    }
}

}  // namespace tessaryn::logging
