/*
 * Turns the engine's word on a feature into a verdict, where an empty result means "turn it on"
 * and a value says why not.
 */
#include "runtime/engine_features.h"

namespace tessaryn::runtime {

std::optional<EngineFeatureSkip> engine_feature_skip(std::optional<EngineFeatureStatus> status) {
    if (!status) {
        return EngineFeatureSkip::Missing;
    }
    // No default label, so a compiler's switch warning can point out a status added later; until
    // it is listed, it falls through to Unfinished and stays off.
    switch (*status) {
        case EngineFeatureStatus::Stable:
        case EngineFeatureStatus::Mature:
            return std::nullopt;
        case EngineFeatureStatus::Preview:
        case EngineFeatureStatus::Unstable:
        case EngineFeatureStatus::Testable:
        case EngineFeatureStatus::Internal:
        case EngineFeatureStatus::Developer:
        case EngineFeatureStatus::Embedder:
            break;
    }
    return EngineFeatureSkip::Unfinished;
}

}  // namespace tessaryn::runtime
