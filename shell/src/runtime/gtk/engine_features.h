// The engine's web features, turned on by identifier in a view's settings (see
// runtime/engine_features.h).
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/engine_features.h"

namespace tessaryn::runtime {

// This engine's status of the feature `identifier`; nullopt when it has none of that name.
std::optional<EngineFeatureStatus> engine_feature_status(std::string_view identifier);

// Turns on in `settings` each feature of `identifiers` that this engine has as finished work;
// each other one stays as it was and is reported to `on_skipped`, if set.
void turn_on_engine_features(WebKitSettings* settings, const std::vector<std::string>& identifiers,
                             const EngineFeatureSkipHandler& on_skipped);

}  // namespace tessaryn::runtime
