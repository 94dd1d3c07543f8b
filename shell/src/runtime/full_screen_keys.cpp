/*
 * Maps key presses to window full screen changes, remembering whether F11 made the entry.
 */
#include "runtime/full_screen_keys.h"

namespace tessaryn::runtime {

FullScreenChange FullScreenKeys::on_key(FullScreenKey key, bool window_full_screen) {
    if (m_page_full_screen) {
        return FullScreenChange::None;
    }
    // F11 leaves window full screen however it began; other keys only if F11 entered it.
    if (window_full_screen && (key == FullScreenKey::F11 || m_entered_by_key)) {
        m_entered_by_key = false;
        return FullScreenChange::Leave;
    }
    if (!window_full_screen && key == FullScreenKey::F11) {
        m_entered_by_key = true;
        return FullScreenChange::Enter;
    }
    return FullScreenChange::None;
}

void FullScreenKeys::on_window_full_screen(bool full_screen) {
    // Otherwise a later entry made without F11 would inherit the flag.
    if (!full_screen) {
        m_entered_by_key = false;
    }
}

}  // namespace tessaryn::runtime
