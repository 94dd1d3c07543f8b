// The player's own presses in a window: a key, a mouse button or a touch that the player has
// just pressed. Not a key held down, whose auto-repeat the display system delivers as further
// presses of the same key (as press after press, or, where the X server cannot tell them apart,
// as a release and a press at the same instant), and not the same press delivered twice: the web
// engine sends a key that the page did not take through the window once more. Each of the
// player's presses gets the next number, so that whatever it brings about can be told from what
// the one before it did.
#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace tessaryn::runtime {

class PlayerInput {
  public:
    // `time` is the display server's time stamp of the event (milliseconds); `code` the key's
    // hardware code or the button's number.
    void on_key_press(unsigned code, std::uint32_t time);
    void on_key_release(unsigned code, std::uint32_t time);
    void on_button_press(unsigned button, std::uint32_t time);
    void on_touch_begin(std::uint32_t time);
    // Keys released while the window had no focus are never heard of.
    void on_focus_lost();

    // The number of the player's latest press, counted from 1; 0 before the first.
    std::uint64_t latest() const { return m_latest; }

  private:
    // A new press unless it is the same event as the last one of its kind and code.
    void count_press(unsigned kind_and_code, std::uint32_t time);

    std::uint64_t m_latest = 0;
    std::set<unsigned> m_keys_down;
    std::map<unsigned, std::uint32_t> m_released_at;  // by key code
    std::map<unsigned, std::uint32_t> m_last_press;   // by kind and code
};

}  // namespace tessaryn::runtime
