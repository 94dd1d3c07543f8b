// How many of the records that pages cause reach the log. The log file keeps one file of 40000
// bytes that starts afresh when full, so every record a page can make the program write (a
// refused navigation, a refused download, a missing asset, a print request, ...) could otherwise
// push the records before it out of the file: a page that makes a few hundred would leave nothing
// of what came before it. So the records of each kind come in bursts, and a burst is written only
// up to its first few records; what it leaves out is counted, and one record says how many once
// the burst is over. All kinds draw on one allowance of bytes besides, which comes back slowly,
// so that neither many kinds at once nor bursts again and again can fill the file either. The
// program's own records (start, sandbox, update, signals) never pass through here.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn::logging {

// What the budget allows.
struct RecordLimits {
    // Records of one kind less than `quiet` apart are one burst; its first `burst_records`
    // are written.
    std::size_t burst_records = 5;
    std::chrono::steady_clock::duration quiet = std::chrono::seconds(10);
    // All kinds together may write `allowance_bytes` at once (a fifth of the log file), and
    // regain as much over `allowance_regained_in`: a page keeping at it for hours fills the
    // file no faster than an ordinary page's occasional records do.
    std::size_t allowance_bytes = 8000;
    std::chrono::steady_clock::duration allowance_regained_in = std::chrono::hours(1);
    // What one summary costs of the allowance: about the length of its line.
    std::size_t summary_bytes = 120;
};

class RecordBudget {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict { Write, LeaveOut };

    // How many records of a kind were left out.
    struct Summary {
        std::string kind;
        std::size_t left_out = 0;

        bool operator==(const Summary&) const = default;
    };

    explicit RecordBudget(RecordLimits limits = {}, Clock::time_point start = Clock::now())
        : m_limits(limits),
          m_allowance(static_cast<double>(limits.allowance_bytes)),
          m_refilled(start) {}

    // The verdict on one record of `kind`, `bytes` long, made at `now` (not earlier than
    // anything before). A kind that has left records out stays silent until its summary is out.
    Verdict admit(std::string_view kind, std::size_t bytes, Clock::time_point now);

    // The summaries of the bursts that are over by `now` and that the allowance pays for; each
    // burst gets one. A summary the allowance cannot pay yet comes later, with everything its
    // kind has left out until then.
    std::vector<Summary> due_summaries(Clock::time_point now);
    // Every summary still to come, paid or not: the program is ending.
    std::vector<Summary> remaining_summaries();
    // When the next summary can be due, if one is to come.
    std::optional<Clock::time_point> next_due() const;

    const RecordLimits& limits() const { return m_limits; }

  private:
    struct KindState {
        Clock::time_point last{};
        std::size_t written_in_burst = 0;
        std::size_t left_out = 0;
    };

    void regain(Clock::time_point now);
    bool burst_over(const KindState& state, Clock::time_point now) const;

    RecordLimits m_limits;
    double m_allowance;
    Clock::time_point m_refilled;
    std::map<std::string, KindState, std::less<>> m_kinds;
};

}  // namespace tessaryn::logging
