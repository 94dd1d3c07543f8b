/*
 * Turns key, button and touch events into one running press count; only keys go through held-down
 * checks before count_press.
 */
#include "runtime/player_input.h"

namespace tessaryn::runtime {

namespace {

// Keys, buttons and touches apart in one table of last presses.
constexpr unsigned key_kind = 0;
// The kind sits above the code's bits, so button 1 (0x40000001) and key 1 get separate entries;
// codes must stay below 1 << 30.
constexpr unsigned button_kind = 1u << 30;
constexpr unsigned touch_kind = 2u << 30;

}  // namespace

void PlayerInput::count_press(unsigned kind_and_code, std::uint32_t time) {
    const auto last = m_last_press.find(kind_and_code);
    if (last != m_last_press.end() && last->second == time) {
        return;
    }
    m_last_press[kind_and_code] = time;
    ++m_latest;
}

void PlayerInput::on_key_press(unsigned code, std::uint32_t time) {
    // Comes before the insert below, or a late redelivery would mark a released key as down and
    // swallow its next press.
    const auto last = m_last_press.find(key_kind | code);
    if (last != m_last_press.end() && last->second == time) {
        return;  // the same press again, the key perhaps released meanwhile
    }
    const auto released = m_released_at.find(code);
    const bool repeat_as_release_and_press =
        released != m_released_at.end() && released->second == time;
    // The insert runs first so that a repeat puts back the key its release erased.
    if (!m_keys_down.insert(code).second || repeat_as_release_and_press) {
        return;  // held down
    }
    count_press(key_kind | code, time);
}

void PlayerInput::on_key_release(unsigned code, std::uint32_t time) {
    m_keys_down.erase(code);
    m_released_at[code] = time;
}

void PlayerInput::on_button_press(unsigned button, std::uint32_t time) {
    count_press(button_kind | button, time);
}

void PlayerInput::on_touch_begin(std::uint32_t time) {
    count_press(touch_kind, time);
}

void PlayerInput::on_focus_lost() {
    // Time stamps stay, so a redelivered press is still recognised.
    m_keys_down.clear();
}

}  // namespace tessaryn::runtime
