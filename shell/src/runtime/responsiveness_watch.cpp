/*
 * Folds two facts, the engine's last report and whether a dialog is up, into one answer, which
 * settle() compares with the one last told so that only changes are returned.
 */
#include "runtime/responsiveness_watch.h"

namespace tessaryn::runtime {

std::optional<PageAnswers> ResponsivenessWatch::on_engine_report(bool web_process_responsive) {
    m_engine_responsive = web_process_responsive;
    return settle();
}

std::optional<PageAnswers> ResponsivenessWatch::on_dialog_shown() {
    m_dialog_up = true;
    return settle();
}

std::optional<PageAnswers> ResponsivenessWatch::on_dialog_closed() {
    m_dialog_up = false;
    return settle();
}

void ResponsivenessWatch::on_web_process_ended() {
    *this = ResponsivenessWatch();
}

PageAnswers ResponsivenessWatch::page_answers() const {
    return m_engine_responsive || m_dialog_up ? PageAnswers::Yes : PageAnswers::No;
}

std::optional<PageAnswers> ResponsivenessWatch::settle() {
    // After Yes, a busy report under a dialog yields nullopt, and closing that dialog yields No.
    const PageAnswers now = page_answers();
    if (now == m_told) {
        return std::nullopt;
    }
    m_told = now;
    return now;
}

}  // namespace tessaryn::runtime
