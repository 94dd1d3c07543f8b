// The timeline of one start: named moments, in milliseconds since the program was started, from
// three sources on one clock (the monotonic clock): the marks that the timeline hook writes to
// the program's standard error, the test site's request log and the harness's screen probe.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn::bench {

struct TimelineMark {
    std::string label;
    double ms = 0;  // since the program was started
};

// The hook's lines ("tessaryn-timeline <monotonic ns> <label>") found in `text`, the first of
// each label only; other lines are ignored.
std::vector<TimelineMark> parse_timeline_marks(std::string_view text,
                                               std::chrono::steady_clock::time_point started);

// The marks of repeated starts of several programs, printed side by side.
class TimelineTable {
  public:
    explicit TimelineTable(std::vector<std::string> programs);

    void add(std::size_t program, const std::vector<TimelineMark>& marks);
    void count_run(std::size_t program) { ++m_runs[program]; }

    // One row per label, in the order of the first program's medians (labels it lacks follow
    // in the others' order): each program's median [25th, 75th percentile], and the first
    // program's step from the row above.
    void print(std::string_view title) const;

  private:
    std::vector<std::string> m_programs;
    std::vector<int> m_runs;
    // [label][program] -> the values of the runs that had the mark
    std::map<std::string, std::vector<std::vector<double>>> m_values;
};

}  // namespace tessaryn::bench
