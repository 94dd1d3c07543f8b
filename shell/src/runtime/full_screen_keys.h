// F11 and Escape, the keys every player knows for a window's full screen, once the page has let
// them pass (a page that handles F11 or Escape itself keeps it). F11 toggles the window's full
// screen; Escape leaves a full screen that F11 entered. While the page shows one of its elements
// in full screen (its Fullscreen API), the engine has the window full screen and the page's own
// rules apply: the keys change nothing (the engine's Escape leaves the element), and the engine
// leaves the window as full screen as it found it.
#pragma once

namespace tessaryn::runtime {

enum class FullScreenKey { F11, Escape };

enum class FullScreenChange { None, Enter, Leave };

class FullScreenKeys {
  public:
    // A key the page did not take, and what happens to the window.
    FullScreenChange on_key(FullScreenKey key, bool window_full_screen);
    // The window entered or left full screen, whatever made it.
    void on_window_full_screen(bool full_screen);
    void on_page_full_screen_entered() { m_page_full_screen = true; }
    void on_page_full_screen_left() { m_page_full_screen = false; }

  private:
    bool m_entered_by_key = false;
    bool m_page_full_screen = false;
};

}  // namespace tessaryn::runtime
