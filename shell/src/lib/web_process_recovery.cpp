/*
 * Keeps a sliding one-minute list of web process end times and turns its length into the next
 * recovery step. The free functions then map that step to an address to load and to the text of a
 * log record. An end has to be counted before ends_within_period() is read for its record, since
 * the count includes that end.
 */
#include "lib/web_process_recovery.h"

#include <string>

#include "config/config.h"

namespace tessaryn {

RecoveryStep WebProcessRecovery::on_web_process_ended(Clock::time_point now) {
    // Returning before the list is touched keeps the count at the four ends that caused the stop.
    if (m_stopped) {
        return RecoveryStep::StayStopped;
    }
    // Times are appended in clock order, so the oldest is in front. An end exactly one minute old
    // no longer counts: after ends at 0, 30 and 60 seconds, two remain and the page is reloaded.
    while (!m_recent_ends.empty() && now - m_recent_ends.front() >= counting_period) {
        m_recent_ends.pop_front();
    }
    m_recent_ends.push_back(now);
    // Tested before the lower threshold, which four ends would also meet.
    if (m_recent_ends.size() >= ends_before_stopping) {
        m_stopped = true;
        return RecoveryStep::Stop;
    }
    return m_recent_ends.size() >= ends_before_giving_up ? RecoveryStep::ShowStartPageError
                                                         : RecoveryStep::ReloadStartPage;
}

std::string_view start_page_address(RecoveryStep step) {
    switch (step) {
        case RecoveryStep::ShowStartPageError:
            return config::start_page_error_address;
        case RecoveryStep::ReloadStartPage:
        case RecoveryStep::Stop:
        case RecoveryStep::StayStopped:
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

std::string web_process_end_record(runtime::WebProcessEnd reason, RecoveryStep step,
                                   std::size_t ends_within_period) {
    std::string text;
    switch (step) {
        case RecoveryStep::ReloadStartPage:
            text = "sayfa süreci sona erdi, başlangıç sayfası yeniden açılıyor: ";
            break;
        case RecoveryStep::ShowStartPageError:
            // The count as an ordinal numeral ("3." reads "üçüncü").
            text = "sayfa süreci bir dakikada " + std::to_string(ends_within_period) +
                   ". kez sona erdi, yeniden açılmıyor: ";
            break;
        case RecoveryStep::Stop:
        case RecoveryStep::StayStopped:
            text = "sayfa süreci bir dakikada " + std::to_string(ends_within_period) +
                   ". kez sona erdi, artık yeniden başlatılmıyor; pencere kapatılabilir: ";
            break;
    }
    text += reason_text(reason);
    return text;
}

}  // namespace tessaryn
