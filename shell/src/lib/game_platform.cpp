/*
 * Fills the main window's options with the features, storage share and autoplay setting that games
 * need. Skipped features come back later through a callback, which turns each into a log record.
 */
#include "lib/game_platform.h"

#include <string>

#include "logging/log.h"

namespace tessaryn {

void use_game_platform(runtime::WindowOptions& options) {
    // The list is replaced, so features set by a caller beforehand are lost.
    options.engine_features.clear();
    for (const GameFeature& feature : game_features) {
        options.engine_features.emplace_back(feature.identifier);
    }
    // Captures nothing, so it may outlive this call.
    options.on_engine_feature_skipped = [](std::string_view identifier,
                                           runtime::EngineFeatureSkip why) {
        const WindowRecord record = engine_feature_skipped_record(identifier, why);
        logging::write(record.level, logging::program_target, record.message);
    };
    options.origin_storage_share = origin_storage_share;
    options.autoplay = game_autoplay;
}

WindowRecord engine_feature_skipped_record(std::string_view identifier,
                                           runtime::EngineFeatureSkip why) {
    // Any reason other than Missing gets the "not ready" text, including one added later.
    std::string message = why == runtime::EngineFeatureSkip::Missing
                              ? "motor özelliği bu sürümde yok: "
                              : "motor özelliği bu sürümde hazır değil, kapalı kaldı: ";
    message += identifier;
    return {logging::Level::Debug, std::move(message)};
}

}  // namespace tessaryn
