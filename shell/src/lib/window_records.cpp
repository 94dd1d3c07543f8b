/*
 * Turns a download's outcome, a refused print request or a page's responsiveness into a level and
 * a one-line message, and leaves the writing to the caller. Addresses, paths and errors each pass
 * through outside_text, so a line break in one shows as a readable escape.
 */
#include "lib/window_records.h"

#include "logging/outside_text.h"

namespace tessaryn {

namespace {

// Only `value` is escaped; `message` is copied unchanged, so it must be the program's own wording.
WindowRecord record(logging::Level level, std::string_view message, std::string_view value) {
    std::string text(message);
    text += logging::outside_text(value);
    return {level, std::move(text)};
}

}  // namespace

WindowRecord download_record(const runtime::DownloadOutcome& outcome) {
    using logging::Level;
    switch (outcome.result) {
        case runtime::DownloadResult::Saved: {
            WindowRecord saved = record(Level::Info, "indirme kaydedildi: ", outcome.uri);
            saved.message += " -> ";
            // Escaped here because record() has covered only the address, and a file name can hold
            // a line break too.
            saved.message += logging::outside_text(outcome.path);
            return saved;
        }
        case runtime::DownloadResult::Cancelled:
            return record(Level::Info, "indirme iptal edildi: ", outcome.uri);
        case runtime::DownloadResult::Refused:
            return record(Level::Warn,
                          "indirme engellendi, kayıt penceresi zaten açık: ", outcome.uri);
        // Breaks out instead of returning, so a value outside the enumerators also ends as a
        // failure record.
        case runtime::DownloadResult::Failed:
            break;
    }
    WindowRecord failed = record(Level::Warn, "indirme başarısız: ", outcome.uri);
    failed.message += ": ";
    failed.message += logging::outside_text(outcome.error);
    return failed;
}

WindowRecord print_refused_record(std::string_view page_uri) {
    return record(logging::Level::Warn, "yazdırma engellendi: ", page_uri);
}

WindowRecord responsiveness_record(runtime::ResponsivenessReport report, std::string_view page_uri,
                                   std::chrono::seconds limit) {
    using logging::Level;
    switch (report) {
        case runtime::ResponsivenessReport::StoppedAnswering:
            return record(Level::Warn, "sayfa yanıt vermiyor: ", page_uri);
        case runtime::ResponsivenessReport::AnswersAgain:
            return record(Level::Info, "sayfa yeniden yanıt veriyor: ", page_uri);
        case runtime::ResponsivenessReport::EndingWebProcess:
            break;
    }
    // Only this report uses `limit`: 30s gives "sayfa 30 saniyedir yanıt vermiyor, ...", with the
    // address after it.
    const std::string message = "sayfa " + std::to_string(limit.count()) +
                                " saniyedir yanıt vermiyor, süreci sonlandırılıyor: ";
    return record(Level::Warn, message, page_uri);
}

}  // namespace tessaryn
