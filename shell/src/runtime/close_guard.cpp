#include "runtime/close_guard.h"

namespace tessaryn::runtime {

CloseStep CloseGuard::on_close_requested(bool page_answers) {
    if (!page_answers || m_question_up || m_waiting_for_page) {
        return CloseStep::CloseNow;
    }
    m_close_requested = true;
    m_waiting_for_page = true;
    return CloseStep::AskPage;
}

void CloseGuard::on_leave_question_answered() {
    m_question_up = false;
    // Stay or leave, the page has answered: after "stay" the next close request asks again.
    m_waiting_for_page = false;
}

}  // namespace tessaryn::runtime
