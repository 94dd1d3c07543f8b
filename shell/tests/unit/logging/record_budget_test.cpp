#include "logging/record_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logging/page_cause.h"
#include "logging/page_record_gate.h"
#include "support/print_to.h"
#include "support/recording_sink.h"

namespace tessaryn::logging {

void PrintTo(const RecordBudget::Summary& summary, std::ostream* out) {
    *out << summary.kind << ": " << summary.left_out;
}

namespace {

using namespace std::chrono_literals;
using test::PrintTo;
using Clock = RecordBudget::Clock;

constexpr auto write = RecordBudget::Verdict::Write;
constexpr auto leave_out = RecordBudget::Verdict::LeaveOut;

// One step: at `at_ms` after the start, either a record of `kind` (of `bytes`) that gets
// `verdict`, or (kind empty) a look for the summaries due.
struct Step {
    int at_ms;
    std::string kind;
    RecordBudget::Verdict verdict = write;
    std::vector<RecordBudget::Summary> due = {};
    std::size_t bytes = 100;
};

// A look for the summaries due at `at_ms`.
Step look(int at_ms, std::vector<RecordBudget::Summary> due) {
    return Step{at_ms, "", write, std::move(due)};
}

struct BudgetCase {
    const char* name;
    std::vector<Step> steps;
    RecordLimits limits = {};
};

// `count` records of `kind`, `gap_ms` apart from `from_ms` on: the first `written` written.
std::vector<Step> records(const std::string& kind, int from_ms, int count, int written,
                          int gap_ms = 10) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        steps.push_back({from_ms + i * gap_ms, kind, i < written ? write : leave_out});
    }
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RecordBudgetRule : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(RecordBudgetRule, WritesTheFirstFewOfABurstAndThenHowManyWereLeftOut) {
    const auto start = Clock::time_point{} + 1h;
    RecordBudget budget(GetParam().limits, start);
    const auto& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const auto now = start + std::chrono::milliseconds(step.at_ms);
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at_ms) + " ms");
        if (step.kind.empty()) {
            EXPECT_EQ(budget.due_summaries(now), step.due);
        } else {
            EXPECT_EQ(budget.admit(step.kind, step.bytes, now), step.verdict);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordBudgetRule,
    ::testing::Values(
        // What pages do now and then: every record is written, nothing is summed up.
        BudgetCase{"OccasionalRecordsAllGo", records("gezinme", 0, 3, 3, 20000) +
                                                 records("indirme", 100, 2, 2, 30000) +
                                                 std::vector{look(100000, {})}},
        // 200 frames on unknown schemes: five records, then one that says how many were left
        // out, once the burst has been over for ten seconds.
        BudgetCase{"FloodGetsFiveRecordsAndOneSummary",
                   records("gezinme", 0, 200, 5) + std::vector{look(2000, {}), look(11989, {}),
                                                               look(11990, {{"gezinme", 195}}),
                                                               look(30000, {})}},
        // Each kind has bursts of its own; one kind's flood leaves another's records alone.
        BudgetCase{"KindsAreCountedApart",
                   records("yazdırma", 0, 300, 5, 1) + records("indirme", 500, 3, 3) +
                       std::vector{look(10298, {}), look(10299, {{"yazdırma", 295}})}},
        // A burst that goes on stays silent however long it lasts; its summary comes once it
        // is over.
        BudgetCase{"ALongBurstStaysSilentUntilItEnds",
                   records("köprü", 0, 40, 5, 5000) +
                       std::vector{look(200000, {}), look(205000, {{"köprü", 35}})}},
        // After a burst the kind starts afresh.
        BudgetCase{"ANewBurstAfterTheQuiet", records("yazdırma", 0, 8, 5) +
                                                 std::vector{look(10070, {{"yazdırma", 3}})} +
                                                 records("yazdırma", 20000, 6, 5) +
                                                 std::vector{look(30050, {{"yazdırma", 1}})}},
        // A kind that has left records out stays silent until its summary is out, and starts
        // afresh after it.
        BudgetCase{"SilentUntilTheSummaryIsOut",
                   records("indirme", 0, 6, 5) + records("indirme", 10049, 1, 0) +
                       std::vector{look(10050, {}), look(20049, {{"indirme", 2}})} +
                       records("indirme", 20049, 1, 1)},
        // All kinds share an allowance of bytes: bursts of many kinds, or long records, run it
        // down, and it comes back slowly.
        BudgetCase{
            "KindsShareAnAllowanceThatComesBackSlowly",
            std::vector<Step>{{0, "a", write, {}, 400},
                              {1, "b", write, {}, 400},
                              {2, "c", leave_out, {}, 400},
                              {3, "d", write, {}, 180},
                              {4, "e", leave_out, {}, 100}} +
                // 5 bytes a second: the summaries wait until they can be paid.
                std::vector{look(10004, {}), look(15000, {}), look(16100, {{"c", 1}}),
                            look(20000, {}), look(36200, {{"e", 1}})},
            RecordLimits{
                .allowance_bytes = 1000, .allowance_regained_in = 200s, .summary_bytes = 100}},
        // A record longer than the whole allowance never goes, and the others still do.
        BudgetCase{"ARecordLongerThanTheAllowanceIsLeftOut",
                   std::vector<Step>{{0, "a", leave_out, {}, 9000}, {1, "b", write, {}, 100}} +
                       std::vector{look(10000, {{"a", 1}})}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RecordBudget, NextDueIsTheEndOfTheFirstBurstThatLeftRecordsOut) {
    const auto start = Clock::time_point{} + 1h;
    RecordBudget budget({}, start);
    EXPECT_EQ(budget.next_due(), std::nullopt);
    for (int i = 0; i < 7; ++i) {
        budget.admit("a", 100, start + std::chrono::milliseconds(i));
    }
    EXPECT_EQ(budget.next_due(), start + 6ms + 10s);
    EXPECT_EQ(budget.remaining_summaries(), (std::vector<RecordBudget::Summary>{{"a", 2}}));
    EXPECT_EQ(budget.next_due(), std::nullopt);
}

// The gate over a recording sink: the program's records pass, a page's are held to the budget,
// the summary comes when it is due and, at the end, whatever is left.
TEST(PageRecordGate, HoldsOnlyThePagesRecordsToTheBudget) {
    auto sink = std::make_shared<test::RecordingSink>();
    const auto start = Clock::time_point{} + 1h;
    auto now = start;
    std::vector<Clock::time_point> wakes;
    PageRecordGate gate(
        sink, RecordBudget({.burst_records = 2}, start),
        {.text = [](std::string_view kind,
                    std::size_t n) { return std::string(kind) + " " + std::to_string(n); },
         .level = Level::Warn,
         .target = "program",
         .wake = [&](Clock::time_point when) { wakes.push_back(when); }},
        [&] { return now; });

    gate.write(Level::Info, "program", "started");
    for (int i = 0; i < 4; ++i) {
        const PageCause page("frames");
        gate.write(Level::Warn, "program", "frame " + std::to_string(i));
        {
            // A fatal message meanwhile is the program's own.
            const PageCause own("");
            if (i == 3) {
                gate.write(Level::Error, "program", "fatal");
            }
        }
    }
    {
        const PageCause page("prints");
        for (int i = 0; i < 3; ++i) {
            gate.write(Level::Warn, "program", "print " + std::to_string(i));
        }
    }
    for (int i = 0; i < 3; ++i) {
        gate.write(Level::Info, "program", "own " + std::to_string(i));
    }
    ASSERT_FALSE(wakes.empty());
    EXPECT_EQ(wakes.back(), start + 10s);
    now = start + 10s;
    gate.write_due_summaries();
    gate.finish();

    EXPECT_EQ(sink->texts(),
              (std::vector<std::string>{
                  "INFO program started", "WARN program frame 0", "WARN program frame 1",
                  "ERROR program fatal", "WARN program print 0", "WARN program print 1",
                  "INFO program own 0", "INFO program own 1", "INFO program own 2",
                  // The end of both bursts, then the end of the program.
                  "WARN program frames 2", "WARN program prints 1"}));
}

}  // namespace
}  // namespace tessaryn::logging
