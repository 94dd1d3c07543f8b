// Closing a window whose page may hold unsaved progress. A close request is first offered to the
// page, so that a page with a `beforeunload` guard gets the engine's leave-or-stay question; but
// no page can keep the window open: a close requested again while the page has not let the first
// one go (the question is up, or the page gave no answer yet) closes at once, and so does one
// that a page which no longer answers could never answer.
#pragma once

namespace tessaryn::runtime {

enum class CloseStep {
    AskPage,   // the engine asks the page, which lets the window close or has the player choose
    CloseNow,  // the window closes without asking
};

class CloseGuard {
  public:
    // The player (the title bar, a shortcut, the window manager) asks for the window to close.
    CloseStep on_close_requested(bool page_answers);

    // The page asks the player whether to leave it (for a close or a navigation), and the
    // player has answered.
    void on_leave_question_shown() { m_question_up = true; }
    void on_leave_question_answered();

    // The page lets the window close. Honoured only once the player has asked for a close: a
    // page's own window.close() does not end the game.
    bool honours_page_close() const { return m_close_requested; }
    // The page's process ended: a close that was waiting for the page goes ahead.
    bool closes_on_web_process_end() const { return m_waiting_for_page || m_question_up; }

  private:
    bool m_close_requested = false;   // the player asked for a close at least once
    bool m_waiting_for_page = false;  // the page has not answered the newest close request
    bool m_question_up = false;
};

}  // namespace tessaryn::runtime
