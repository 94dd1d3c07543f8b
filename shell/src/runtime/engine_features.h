// Web features of the engine that a program turns on by name. The engine lists every feature it
// has, with how far along the engine's own developers hold it to be; several that are finished
// are left off for the embedding program to decide. Engines differ by version, so a feature is
// looked up by its identifier when the view is built, and only a finished one is turned on.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace tessaryn::runtime {

// The engine's word for a feature's state. Only Stable and Mature are finished work: Preview and
// Unstable are under way, Testable is for the engine's own tests, Internal and Developer are
// switches for its developers, and Embedder marks settings of the embedding API.
enum class EngineFeatureStatus {
    Stable,
    Mature,
    Preview,
    Unstable,
    Testable,
    Internal,
    Developer,
    Embedder,
};

// Why a feature that was asked for stays off.
enum class EngineFeatureSkip {
    Missing,     // this engine has no feature of that identifier
    Unfinished,  // it has one, but not as finished work
};

// Whether a feature the engine describes with `status` (nullopt: it has none of that identifier)
// is turned on: nullopt when it is, else why not.
std::optional<EngineFeatureSkip> engine_feature_skip(std::optional<EngineFeatureStatus> status);

using EngineFeatureSkipHandler =
    std::function<void(std::string_view identifier, EngineFeatureSkip why)>;

}  // namespace tessaryn::runtime
