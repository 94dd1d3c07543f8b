/*
 * Keeps the times at which the web process recently ended and turns them into a step, which then
 * selects both the address to load and the wording of the record.
 */
#include "lib/web_process_recovery.h"

#include <string>

#include "config/config.h"

namespace tessaryn {

RecoveryStep WebProcessRecovery::on_web_process_ended(Clock::time_point now) {
    // Times are stored oldest first, so dropping stops at the first one still inside the period;
    // this relies on `now` not going backwards between calls.
    while (!m_recent_ends.empty() && now - m_recent_ends.front() >= counting_period) {
        m_recent_ends.pop_front();
    }
    m_recent_ends.push_back(now);
    // Ends at 0, 20 and 40 s give up at the third; ends at 0, 30 and 60 s still reload, since one
    // exactly a minute old is dropped.
    return m_recent_ends.size() >= ends_before_giving_up ? RecoveryStep::ShowStartPageError
                                                         : RecoveryStep::ReloadStartPage;
}

std::string_view start_page_address(RecoveryStep step) {
    switch (step) {
        case RecoveryStep::ShowStartPageError:
            return config::start_page_error_address;
        case RecoveryStep::ReloadStartPage:
            break;
    }
    return config::app_origin;
}

namespace {

std::string_view reason_text(runtime::WebProcessEnd reason) {
    switch (reason) {
        case runtime::WebProcessEnd::ExceededMemoryLimit:
            return "bellek sınırı aşıldı";
        case runtime::WebProcessEnd::EndedByShell:
            return "kabuk tarafından sonlandırıldı";
        case runtime::WebProcessEnd::Crashed:
            break;
    }
    return "çöktü";
}

}  // namespace

// `ends_within_period` matters only when giving up, and is current only just after
// on_web_process_ended, which alone drops old ends.
std::string web_process_end_record(runtime::WebProcessEnd reason, RecoveryStep step,
                                   std::size_t ends_within_period) {
    std::string text;
    if (step == RecoveryStep::ReloadStartPage) {
        text = "sayfa süreci sona erdi, başlangıç sayfası yeniden açılıyor: ";
    } else {
        // The count as an ordinal numeral ("3." reads "üçüncü"): the player's retry from the
        // error box may bring a fourth end, and more, within the same minute.
        text = "sayfa süreci bir dakikada " + std::to_string(ends_within_period) +
               ". kez sona erdi, yeniden açılmıyor: ";
    }
    text += reason_text(reason);
    return text;
}

}  // namespace tessaryn
