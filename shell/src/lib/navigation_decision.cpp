#include "lib/navigation_decision.h"

#include <chrono>
#include <string>

#include "lib/program_log.h"
#include "logging/log.h"
#include "logging/outside_text.h"
#include "logging/page_cause.h"
#include "navigation/external_open.h"
#include "navigation/url_predicates.h"
#include "runtime/web_view.h"
#include "url/url.h"

namespace tessaryn {
namespace {

constexpr std::string_view handed_out_message =
    "gezinme engellendi, sistem tarayıcısına veriliyor: ";
constexpr std::string_view not_handed_out_message = "gezinme engellendi (şema dışarı verilmez): ";

// Every record of a decision is one the page caused, held to the log's budget of `kind`.
void warn(std::string_view kind, std::string_view message, std::string_view url) {
    if (!logging::enabled(logging::Level::Warn)) {
        return;
    }
    const logging::PageCause page(kind);
    // The address is the page's to choose: it may be long enough to fill the log file, and
    // one our parser refused may hold line breaks.
    std::string text(message);
    text.append(logging::outside_text(url));
    logging::write(logging::Level::Warn, logging::program_target, text);
}

}  // namespace

std::string hand_off_burst_record(const HandOffBudget& budget, std::string_view url) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(budget.period());
    return "tarayıcıya verme sınırı aşıldı, " + std::to_string(seconds.count()) +
           " saniyede oyuncunun istediği adresler en çok " +
           std::to_string(budget.player_hand_offs()) + ", istemediği adresler en çok " +
           std::to_string(budget.hand_offs()) +
           " kez verilir; bu seri verilmiyor, ilki: " + logging::outside_text(url);
}

bool gezinme_karari(const runtime::NavigationTarget& navigation, const HandOff& hand_off,
                    HandOffBudget* budget) {
    if (navigation.parsed == nullptr) {
        // Fail closed: what our parser cannot read, our predicates cannot vouch for.
        warn(page_record::refused_navigation, not_handed_out_message, navigation.uri);
        return false;
    }
    const url::Url& target = *navigation.parsed;
    if (gezinme_serbest_mi(target)) {
        return true;
    }
    // The serialisation, not the engine's text, goes into the record and the hand-off, so both
    // carry the address the predicates judged.
    const std::string_view href = target.href();
    if (dis_adres_mi(target)) {
        const HandOffVerdict verdict =
            budget != nullptr ? budget->judge({navigation.user_gesture, navigation.player_input},
                                              HandOffBudget::Clock::now())
                              : HandOffVerdict::HandOff;
        if (verdict == HandOffVerdict::RefuseAndTell) {
            const logging::PageCause page(page_record::hand_off);
            logging::write(logging::Level::Warn, logging::program_target,
                           hand_off_burst_record(*budget, href));
        }
        if (verdict != HandOffVerdict::HandOff) {
            return false;
        }
        warn(page_record::hand_off, handed_out_message, href);
        // A desktop without a usable launcher is nothing to report: the record above says it all.
        [[maybe_unused]] auto handed = hand_off(href);
        return false;
    }
    warn(page_record::refused_navigation, not_handed_out_message, href);
    return false;
}

}  // namespace tessaryn
