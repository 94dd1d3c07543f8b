// The sink that holds the records pages cause to a budget (record_budget.h) on their way to the
// log facility. A record written outside a PageCause (page_cause.h) is the program's own and
// passes unchanged; a page's record passes when the budget lets it; the summary of a burst that
// left records out is written once the burst is over, or when the program ends.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "logging/log.h"
#include "logging/record_budget.h"

namespace tessaryn::logging {

class PageRecordGate final : public Sink {
  public:
    using Clock = RecordBudget::Clock;
    // The summary record's text for `left_out` records of `kind`.
    using SummaryText = std::function<std::string(std::string_view kind, std::size_t left_out)>;
    // Asks for write_due_summaries() at or after the time given; called from any thread.
    using Wake = std::function<void(Clock::time_point)>;

    struct Summaries {
        SummaryText text;
        Level level = Level::Warn;
        std::string target;
        Wake wake;
    };

    PageRecordGate(std::shared_ptr<Sink> inner, RecordBudget budget, Summaries summaries,
                   std::function<Clock::time_point()> now = Clock::now);

    void write(Level level, std::string_view target, std::string_view message) override;
    // Writes every summary still to come, then lets the facility below finish.
    void finish() override;

    // Writes the summaries that are due, and asks to be woken for the next one.
    void write_due_summaries();

  private:
    void write_summaries(const std::vector<RecordBudget::Summary>& summaries);
    void ask_to_wake(std::optional<Clock::time_point> when);

    std::shared_ptr<Sink> m_inner;
    Summaries m_summaries;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    RecordBudget m_budget;
};

}  // namespace tessaryn::logging
