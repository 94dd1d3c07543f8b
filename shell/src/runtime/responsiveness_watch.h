// Whether a window's page answers, as the player should hear of it. The engine reports its web
// process busy while the page waits for the player on one of its own dialogs (alert, confirm,
// prompt, the leave-or-stay question); such a page is answering, and nothing may end it.
#pragma once

#include <optional>

namespace tessaryn::runtime {

enum class PageAnswers { Yes, No };

class ResponsivenessWatch {
  public:
    // Each returns the change the player should hear of, if there is one.
    std::optional<PageAnswers> on_engine_report(bool web_process_responsive);
    std::optional<PageAnswers> on_dialog_shown();
    std::optional<PageAnswers> on_dialog_closed();
    // The process is gone with its page; the next one starts answering, and nobody is told.
    void on_web_process_ended();

    PageAnswers page_answers() const;

  private:
    std::optional<PageAnswers> settle();

    bool m_engine_responsive = true;
    bool m_dialog_up = false;
    PageAnswers m_told = PageAnswers::Yes;
};

}  // namespace tessaryn::runtime
