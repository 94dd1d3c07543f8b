#include "navigation/hand_off_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/print_to.h"

namespace tessaryn {
namespace {

using namespace std::chrono_literals;

// One attempt: when (milliseconds after the first), whether the engine saw a gesture start it and
// the number of the player's latest press then (0: none), and the verdict it gets.
struct Attempt {
    int at_ms;
    bool gesture;
    std::uint64_t press;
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

// `count` attempts from `from_ms` on, `gap_ms` apart, each with `gesture`; the press number
// either stays at `press` or (`each_a_press`) counts up from it.
std::vector<Attempt> attempts(int from_ms, int count, int gap_ms, bool gesture, std::uint64_t press,
                              bool each_a_press, std::vector<HandOffVerdict> verdicts) {
    std::vector<Attempt> made;
    for (int i = 0; i < count; ++i) {
        made.push_back({from_ms + i * gap_ms, gesture, each_a_press ? press + i : press,
                        i < static_cast<int>(verdicts.size()) ? verdicts[i] : refuse});
    }
    return made;
}

class HandOffBudgetRule : public ::testing::TestWithParam<BudgetCase> {};

// The default rule: within any ten seconds, one hand-off for each of at most four presses of the
// player, and three that no player asked for.
TEST_P(HandOffBudgetRule, GivesEachAttemptItsVerdict) {
    HandOffBudget budget;
    const auto start = HandOffBudget::Clock::time_point{} + 1h;
    for (std::size_t i = 0; i < GetParam().attempts.size(); ++i) {
        const Attempt& attempt = GetParam().attempts[i];
        EXPECT_EQ(budget.judge({attempt.gesture, attempt.press},
                               start + std::chrono::milliseconds(attempt.at_ms)),
                  attempt.verdict)
            << "attempt " << i << " at " << attempt.at_ms << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOffBudgetRule,
    ::testing::Values(
        // What pages do: an embedded outside frame, a redirect, a link now and then.
        BudgetCase{
            "FewUnaskedAllGo",
            {{0, false, 0, hand_off}, {4000, false, 0, hand_off}, {9000, false, 0, hand_off}}},
        // A page's script setting location.href in a loop: three go, then one record, then
        // silence.
        BudgetCase{"FloodStopsAfterTheBudgetWithOneRecord",
                   {{0, false, 0, hand_off},
                    {150, false, 0, hand_off},
                    {300, false, 0, hand_off},
                    {450, false, 0, refuse_and_tell},
                    {600, false, 0, refuse},
                    {5900, false, 0, refuse}}},
        // The player's clicks go through a flood, one hand-off each.
        BudgetCase{"ThePlayersClicksGoThroughAFlood",
                   {{0, false, 0, hand_off},
                    {1, false, 0, hand_off},
                    {2, false, 0, hand_off},
                    {3, false, 0, refuse_and_tell},
                    {4, true, 1, hand_off},
                    {5, true, 2, hand_off},
                    {6, false, 2, refuse},
                    {7, true, 3, hand_off}}},
        // One click whose handler makes 40 outside frames: the click's one, then the budget of
        // the unasked ones.
        BudgetCase{"OnePressGrantsOneHandOff",
                   attempts(0, 40, 2, true, 1, false,
                            {hand_off, hand_off, hand_off, hand_off, refuse_and_tell})},
        // A key held down: its auto-repeat is no press of the player's.
        BudgetCase{"AHeldKeyGrantsOne",
                   attempts(0, 110, 40, true, 7, false,
                            {hand_off, hand_off, hand_off, hand_off, refuse_and_tell})},
        // A key of a game pressed 60 times, each press navigating outside: four of the player's,
        // three more from the unasked budget, then one record for the burst.
        BudgetCase{"ThePlayersOwnAreBoundedToFourInTenSeconds",
                   attempts(0, 60, 25, true, 1, true,
                            {hand_off, hand_off, hand_off, hand_off, hand_off, hand_off, hand_off,
                             refuse_and_tell})},
        // The player's budget comes back a period after each of its hand-offs.
        BudgetCase{"ThePlayersBudgetComesBack",
                   {{0, true, 1, hand_off},
                    {1000, true, 2, hand_off},
                    {2000, true, 3, hand_off},
                    {3000, true, 4, hand_off},
                    {4000, true, 5, hand_off},
                    {4001, true, 6, hand_off},
                    {4002, true, 7, hand_off},
                    {4003, true, 8, refuse_and_tell},
                    {10000, true, 9, hand_off},
                    {10001, true, 10, refuse}}},
        // A navigation that no gesture started takes no press's grant: the press is still there
        // for the first outside navigation it does start.
        BudgetCase{"OnlyAGestureTakesThePress",
                   {{0, false, 5, hand_off},
                    {1, false, 5, hand_off},
                    {2, false, 5, hand_off},
                    {3, false, 5, refuse_and_tell},
                    {4, true, 5, hand_off},
                    {5, true, 5, refuse}}},
        // A gesture before the first press (the engine's own idea of one) is unasked.
        BudgetCase{"AGestureWithoutAPressIsUnasked",
                   {{0, true, 0, hand_off},
                    {1, true, 0, hand_off},
                    {2, true, 0, hand_off},
                    {3, true, 0, refuse_and_tell}}},
        // The budget comes back a period after each hand-off, not at once; a new burst gets a
        // record of its own.
        BudgetCase{"BudgetReturnsAPeriodAfterEachHandOff",
                   {{0, false, 0, hand_off},
                    {1000, false, 0, hand_off},
                    {2000, false, 0, hand_off},
                    {3000, false, 0, refuse_and_tell},
                    {9999, false, 0, refuse},
                    {10000, false, 0, hand_off},
                    {10001, false, 0, refuse_and_tell},
                    {11000, false, 0, hand_off},
                    {12000, false, 0, hand_off},
                    {12001, false, 0, refuse_and_tell}}},
        BudgetCase{"SameInstantCountsEachAttempt",
                   {{0, false, 0, hand_off},
                    {0, false, 0, hand_off},
                    {0, false, 0, hand_off},
                    {0, false, 0, refuse_and_tell},
                    {0, false, 0, refuse}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn
