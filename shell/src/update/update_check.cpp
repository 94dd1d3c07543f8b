/*
 * Prepares the update query, runs it and logs how it ended under the program target. A failed
 * preparation, a failed query, a newer version and no newer version each have their own message,
 * built only when its level is enabled.
 */
#include "update/update_check.h"

#include <string>
#include <string_view>

#include "logging/log.h"
#include "logging/outside_text.h"

namespace tessaryn {
namespace {

void report(logging::Level level, std::string_view message) {
    logging::write(level, logging::program_target, message);
}

}  // namespace

void guncelleme_denetle(update::UpdaterSettings settings) {
    using logging::Level;
    auto query = update::prepare_update_query(settings);
    if (!query) {
        if (logging::enabled(Level::Warn)) {
            report(Level::Warn, "güncelleme eklentisi kurulamadı: " + query.error());
        }
        return;
    }
    const update::QueryResult outcome = update::run_update_query(*query);
    if (!outcome) {
        if (logging::enabled(Level::Warn)) {
            report(Level::Warn, "güncelleme denetimi başarısız: " + outcome.error());
        }
        return;
    }
    // The outcome has two layers: the outer one holds an error or an answer, and the inner one is
    // empty when there is nothing newer.
    if (outcome->has_value()) {
        if (logging::enabled(Level::Info)) {
            // A valid version has no line breaks, but its pre-release part has no length limit.
            report(Level::Info, "güncelleme var: " + logging::outside_text((*outcome)->version));
        }
        return;
    }
    if (logging::enabled(Level::Info)) {
        report(Level::Info, "güncelleme yok");
    }
}

}  // namespace tessaryn
