#include "lib/game_platform.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/gtk/engine_features.h"

namespace tessaryn {
namespace {

// A misspelt identifier would only leave its feature off, with a DEBUG record nobody reads: every
// feature the games are promised is finished work of the engine the program is built on.
TEST(GamePlatform, EveryFeatureIsFinishedWorkOfThisEngine) {
    for (const GameFeature& feature : game_features) {
        SCOPED_TRACE(std::string(feature.identifier));
        const auto status = runtime::engine_feature_status(feature.identifier);
        ASSERT_TRUE(status.has_value()) << "this engine has no such feature";
        EXPECT_EQ(runtime::engine_feature_skip(status), std::nullopt)
            << "status " << static_cast<int>(*status);
    }
}

TEST(GamePlatform, AFeatureLeftOffIsOneDebugRecordNamingIt) {
    for (const auto why :
         {runtime::EngineFeatureSkip::Missing, runtime::EngineFeatureSkip::Unfinished}) {
        const WindowRecord record = engine_feature_skipped_record("StorageAPI", why);
        EXPECT_EQ(record.level, logging::Level::Debug);
        EXPECT_TRUE(record.message.ends_with(": StorageAPI")) << record.message;
    }
}

}  // namespace
}  // namespace tessaryn
