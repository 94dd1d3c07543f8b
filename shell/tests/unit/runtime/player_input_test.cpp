#include "runtime/player_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessaryn::runtime {
namespace {

enum class Event { KeyPress, KeyRelease, ButtonPress, TouchBegin, FocusLost };

struct Input {
    Event event;
    unsigned code;
    std::uint32_t time;
    std::uint64_t latest;  // the number of the player's latest press after it
};

struct InputCase {
    const char* name;
    std::vector<Input> inputs;
};

class PlayerPresses : public ::testing::TestWithParam<InputCase> {};

TEST_P(PlayerPresses, CountOnlyWhatThePlayerPressedAnew) {
    PlayerInput input;
    EXPECT_EQ(input.latest(), 0u);
    const auto& inputs = GetParam().inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Input& step = inputs[i];
        switch (step.event) {
            case Event::KeyPress:
                input.on_key_press(step.code, step.time);
                break;
            case Event::KeyRelease:
                input.on_key_release(step.code, step.time);
                break;
            case Event::ButtonPress:
                input.on_button_press(step.code, step.time);
                break;
            case Event::TouchBegin:
                input.on_touch_begin(step.time);
                break;
            case Event::FocusLost:
                input.on_focus_lost();
                break;
        }
        EXPECT_EQ(input.latest(), step.latest) << "input " << i;
    }
}

constexpr auto press = Event::KeyPress;
constexpr auto release = Event::KeyRelease;
constexpr auto button = Event::ButtonPress;

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerPresses,
    ::testing::Values(
        InputCase{"TappedKeysEachCount",
                  {{press, 113, 100, 1},
                   {release, 113, 150, 1},
                   {press, 113, 300, 2},
                   {release, 113, 350, 2},
                   {press, 114, 400, 3}}},
        // Held down: the display system repeats the press some 25 times a second.
        InputCase{"AHeldKeyCountsOnce",
                  {{press, 116, 100, 1},
                   {press, 116, 600, 1},
                   {press, 116, 640, 1},
                   {press, 116, 680, 1},
                   {release, 116, 700, 1},
                   {press, 116, 900, 2}}},
        // An X server that cannot tell repeats apart sends each as a release and a press at the
        // same instant.
        InputCase{"RepeatsAsReleaseAndPressAtOneInstantCountOnce",
                  {{press, 116, 100, 1},
                   {release, 116, 600, 1},
                   {press, 116, 600, 1},
                   {release, 116, 640, 1},
                   {press, 116, 640, 1},
                   {release, 116, 700, 1},
                   {press, 116, 800, 2}}},
        // The engine sends a key the page did not take through the window again, with its own
        // time stamp, sometimes after the key's release.
        InputCase{"TheSamePressDeliveredAgainCountsOnce",
                  {{press, 38, 100, 1},
                   {press, 38, 100, 1},
                   {release, 38, 130, 1},
                   {press, 38, 100, 1},
                   {press, 38, 200, 2}}},
        // While another key is held, other keys still count.
        InputCase{"KeysHeldTogether",
                  {{press, 113, 100, 1},
                   {press, 114, 120, 2},
                   {press, 113, 600, 2},
                   {release, 113, 650, 2},
                   {press, 113, 700, 3}}},
        // A key released while the window had no focus is not heard of: its next press counts.
        InputCase{"FocusLostForgetsTheKeysHeld",
                  {{press, 113, 100, 1}, {Event::FocusLost, 0, 0, 1}, {press, 113, 5000, 2}}},
        InputCase{"ClicksAndTouchesCount",
                  {{button, 1, 100, 1},
                   {button, 1, 100, 1},
                   {button, 1, 250, 2},
                   {button, 3, 250, 3},
                   {Event::TouchBegin, 0, 400, 4},
                   {press, 113, 400, 5}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::runtime
