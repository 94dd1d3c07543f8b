/*
 * Looks up the web engine's features by identifier and switches on the requested ones in a
 * WebKitSettings. Both public functions fetch a fresh feature list, search it by name and
 * translate the engine's status into the program's own enum. The features found belong to that
 * list, so they are used only while it is in scope.
 */
#include "runtime/gtk/engine_features.h"

#include "base/glib_ptr.h"

namespace tessaryn::runtime {

namespace {

using FeatureListPtr = GUniquePtr<WebKitFeatureList, webkit_feature_list_unref>;

EngineFeatureStatus status_of(WebKitFeature* feature) {
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added later.
    switch (webkit_feature_get_status(feature)) {
        case WEBKIT_FEATURE_STATUS_STABLE:
            return EngineFeatureStatus::Stable;
        case WEBKIT_FEATURE_STATUS_MATURE:
            return EngineFeatureStatus::Mature;
        case WEBKIT_FEATURE_STATUS_PREVIEW:
            return EngineFeatureStatus::Preview;
        case WEBKIT_FEATURE_STATUS_UNSTABLE:
            return EngineFeatureStatus::Unstable;
        case WEBKIT_FEATURE_STATUS_TESTABLE:
            return EngineFeatureStatus::Testable;
        case WEBKIT_FEATURE_STATUS_INTERNAL:
            return EngineFeatureStatus::Internal;
        case WEBKIT_FEATURE_STATUS_DEVELOPER:
            return EngineFeatureStatus::Developer;
        case WEBKIT_FEATURE_STATUS_EMBEDDER:
            break;
    }
    // Embedder, or a state a later engine adds: neither promises finished work.
    return EngineFeatureStatus::Embedder;
}

// The feature of `list` named `identifier`, owned by the list; null when there is none.
WebKitFeature* find_feature(WebKitFeatureList* list, std::string_view identifier) {
    const gsize length = webkit_feature_list_get_length(list);
    for (gsize i = 0; i < length; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(list, i);
        const char* name = webkit_feature_get_identifier(feature);
        // The null check must come first, since comparing a string_view with a null pointer is
        // undefined. The match is exact and case-sensitive.
        if (name != nullptr && identifier == name) {
            return feature;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<EngineFeatureStatus> engine_feature_status(std::string_view identifier) {
    const FeatureListPtr list(webkit_settings_get_all_features());
    WebKitFeature* feature = find_feature(list.get(), identifier);
    return feature != nullptr ? std::optional(status_of(feature)) : std::nullopt;
}

void turn_on_engine_features(WebKitSettings* settings, const std::vector<std::string>& identifiers,
                             const EngineFeatureSkipHandler& on_skipped) {
    // With nothing requested, the engine's list is not even fetched.
    if (identifiers.empty()) {
        return;
    }
    const FeatureListPtr list(webkit_settings_get_all_features());
    for (const std::string& identifier : identifiers) {
        WebKitFeature* feature = find_feature(list.get(), identifier);
        // A name the engine lacks goes in as nullopt, and engine_feature_skip must answer that
        // with a reason: without one, the null feature would reach the call that enables it.
        const auto skip = engine_feature_skip(feature != nullptr ? std::optional(status_of(feature))
                                                                 : std::nullopt);
        if (!skip) {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
        } else if (on_skipped) {
            // Runs synchronously inside the loop, so an identifier listed twice and skipped is
            // reported twice.
            on_skipped(identifier, *skip);
        }
    }
}

}  // namespace tessaryn::runtime
