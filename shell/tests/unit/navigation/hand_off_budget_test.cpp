#include "navigation/hand_off_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/print_to.h"

namespace tessaryn {
namespace {

using namespace std::chrono_literals;

// One attempt: when (milliseconds after the first), whether the player asked for it, and the
// verdict it gets.
struct Attempt {
    int at_ms;
    bool asked;
    HandOffVerdict verdict;
};

struct BudgetCase {
    const char* name;
    std::vector<Attempt> attempts;
};

using test::PrintTo;

constexpr auto hand_off = HandOffVerdict::HandOff;
constexpr auto refuse_and_tell = HandOffVerdict::RefuseAndTell;
constexpr auto refuse = HandOffVerdict::Refuse;

class HandOffBudgetRule : public ::testing::TestWithParam<BudgetCase> {};

// The default rule: three unasked hand-offs within any ten seconds.
TEST_P(HandOffBudgetRule, GivesEachAttemptItsVerdict) {
    HandOffBudget budget;
    const auto start = HandOffBudget::Clock::time_point{} + 1h;
    for (std::size_t i = 0; i < GetParam().attempts.size(); ++i) {
        const Attempt& attempt = GetParam().attempts[i];
        EXPECT_EQ(budget.judge(attempt.asked, start + std::chrono::milliseconds(attempt.at_ms)),
                  attempt.verdict)
            << "attempt " << i << " at " << attempt.at_ms << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOffBudgetRule,
    ::testing::Values(
        // What pages do: an embedded outside frame, a redirect, a link now and then.
        BudgetCase{"FewUnaskedAllGo",
                   {{0, false, hand_off}, {4000, false, hand_off}, {9000, false, hand_off}}},
        // A page's script setting location.href in a loop: three go, then one record, then
        // silence.
        BudgetCase{"FloodStopsAfterTheBudgetWithOneRecord",
                   {{0, false, hand_off},
                    {150, false, hand_off},
                    {300, false, hand_off},
                    {450, false, refuse_and_tell},
                    {600, false, refuse},
                    {5900, false, refuse}}},
        // The player's clicks neither count nor are stopped, in a flood or not.
        BudgetCase{"ThePlayersAttemptsAlwaysGo",
                   {{0, false, hand_off},
                    {1, false, hand_off},
                    {2, false, hand_off},
                    {3, false, refuse_and_tell},
                    {4, true, hand_off},
                    {5, true, hand_off},
                    {6, false, refuse},
                    {7, true, hand_off}}},
        // The budget comes back a period after each hand-off, not at once; a new burst gets a
        // record of its own.
        BudgetCase{"BudgetReturnsAPeriodAfterEachHandOff",
                   {{0, false, hand_off},
                    {1000, false, hand_off},
                    {2000, false, hand_off},
                    {3000, false, refuse_and_tell},
                    {9999, false, refuse},
                    {10000, false, hand_off},
                    {10001, false, refuse_and_tell},
                    {11000, false, hand_off},
                    {12000, false, hand_off},
                    {12001, false, refuse_and_tell}}},
        BudgetCase{"SameInstantCountsEachAttempt",
                   {{0, false, hand_off},
                    {0, false, hand_off},
                    {0, false, hand_off},
                    {0, false, refuse_and_tell},
                    {0, false, refuse}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn
