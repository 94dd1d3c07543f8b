/*
 * Turns the text a program wrote into timed marks and prints those of many runs as a Markdown
 * table. parse_timeline_marks extracts the marks of one text, add files them by label and program,
 * and print reduces each cell to quartiles through summarise. Runs are counted separately, through
 * count_run, so that a cell can show when some runs lacked its mark.
 */
#include "startup/timeline.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>

#include "startup/statistics.h"

namespace tessaryn::bench {

namespace {

constexpr std::string_view mark_prefix = "tessaryn-timeline ";

// The hook reads CLOCK_MONOTONIC, which is the steady clock's own on Linux.
std::optional<TimelineMark> parse_mark_line(std::string_view line,
                                            std::chrono::steady_clock::time_point started) {
    if (!line.starts_with(mark_prefix)) {
        return std::nullopt;
    }
    line.remove_prefix(mark_prefix.size());
    long long nanoseconds = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), nanoseconds);
    if (error != std::errc() || end == line.data() + line.size() || *end != ' ') {
        return std::nullopt;
    }
    // The label is everything after that one space, so it may contain spaces itself.
    const std::string_view label = line.substr(static_cast<std::size_t>(end - line.data()) + 1);
    // The number counts from the steady clock's epoch: 5,250,000,000 with a start at 5,000,000,000
    // ns becomes 250 ms.
    const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(nanoseconds)};
    return TimelineMark{std::string(label),
                        std::chrono::duration<double, std::milli>(at - started).count()};
}

std::string format_cell(const std::vector<double>& values, int runs) {
    const auto summary = summarise(values);
    if (!summary) {
        return "-";
    }
    char text[96];
    // A mark seen in 7 of 10 runs gets "(in 7 of 10)", as its median then describes those runs
    // alone.
    if (static_cast<int>(values.size()) < runs) {
        std::snprintf(text, sizeof text, "%.0f [%.0f, %.0f] (in %zu of %d)", summary->median,
                      summary->q1, summary->q3, values.size(), runs);
    } else {
        std::snprintf(text, sizeof text, "%.0f [%.0f, %.0f]", summary->median, summary->q1,
                      summary->q3);
    }
    return text;
}

}  // namespace

std::vector<TimelineMark> parse_timeline_marks(std::string_view text,
                                               std::chrono::steady_clock::time_point started) {
    std::vector<TimelineMark> marks;
    std::set<std::string, std::less<>> seen;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline gives npos: substr has taken the rest, and emptying the
        // text ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        auto mark = parse_mark_line(line, started);
        // The set keeps its own copy of the label, so the mark can still be moved from afterwards.
        if (mark && seen.insert(mark->label).second) {
            marks.push_back(std::move(*mark));
        }
    }
    return marks;
}

TimelineTable::TimelineTable(std::vector<std::string> programs)
    : m_programs(std::move(programs)), m_runs(m_programs.size(), 0) {}

void TimelineTable::add(std::size_t program, const std::vector<TimelineMark>& marks) {
    for (const auto& mark : marks) {
        auto& row = m_values[mark.label];
        // Gives the label a slot for every program, empty where the mark is missing, so print can
        // index the row by any program. The program argument must be below the number of programs.
        row.resize(m_programs.size());
        row[program].push_back(mark.ms);
    }
}

void TimelineTable::print(std::string_view title) const {
    struct Row {
        std::string label;
        std::size_t program = 0;  // the first program that has the label
        double median = 0;
    };
    std::vector<Row> rows;
    for (const auto& [label, values] : m_values) {
        for (std::size_t program = 0; program < values.size(); ++program) {
            // An empty slot has no summary, so the search passes on to the next program; the first
            // one with values decides where the row is sorted.
            if (const auto summary = summarise(values[program])) {
                rows.push_back(Row{label, program, summary->median});
                break;
            }
        }
    }
    // Rows that the first program has come before all others, which keeps its steps in one
    // unbroken, ascending run.
    std::ranges::sort(rows, [](const Row& a, const Row& b) {
        return a.program != b.program ? a.program < b.program : a.median < b.median;
    });

    std::printf("\n%.*s\n\n| mark, ms since exec |", static_cast<int>(title.size()), title.data());
    for (std::size_t program = 0; program < m_programs.size(); ++program) {
        std::printf(" %s (%d runs) |", m_programs[program].c_str(), m_runs[program]);
    }
    // The heading names the first program, so the table needs at least one.
    std::printf(" step in %s |\n|---|", m_programs.front().c_str());
    // Runs once more than there are programs, for the step column.
    for (std::size_t program = 0; program <= m_programs.size(); ++program) {
        std::printf("---|");
    }
    std::printf("\n");
    std::optional<double> previous;
    for (const auto& row : rows) {
        const auto& values = m_values.at(row.label);
        std::printf("| %s |", row.label.c_str());
        for (std::size_t program = 0; program < m_programs.size(); ++program) {
            std::printf(" %s |", format_cell(values[program], m_runs[program]).c_str());
        }
        // Medians of 40 and 95 print steps of +40 and +55, the first being counted from the
        // program's start.
        if (row.program == 0) {
            std::printf(" %+.0f |\n", previous ? row.median - *previous : row.median);
            previous = row.median;
        } else {
            std::printf(" - |\n");
        }
    }
    std::printf(
        "\nEach cell: median [25th, 75th percentile] of the runs that had the mark; the step is "
        "the difference of the first program's medians from the row above.\n");
    std::fflush(stdout);
}

}  // namespace tessaryn::bench
