#include "runtime/engine_features.h"

#include <gtest/gtest.h>

namespace tessaryn::runtime {
namespace {

TEST(EngineFeatures, OnlyFinishedWorkIsTurnedOn) {
    using Status = EngineFeatureStatus;
    const struct {
        std::optional<Status> status;
        std::optional<EngineFeatureSkip> skip;
    } rows[] = {
        {Status::Stable, std::nullopt},
        {Status::Mature, std::nullopt},
        {Status::Preview, EngineFeatureSkip::Unfinished},
        {Status::Unstable, EngineFeatureSkip::Unfinished},
        {Status::Testable, EngineFeatureSkip::Unfinished},
        {Status::Internal, EngineFeatureSkip::Unfinished},
        {Status::Developer, EngineFeatureSkip::Unfinished},
        {Status::Embedder, EngineFeatureSkip::Unfinished},
        {std::nullopt, EngineFeatureSkip::Missing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status ? static_cast<int>(*row.status) : -1);
        EXPECT_EQ(engine_feature_skip(row.status), row.skip);
    }
}

}  // namespace
}  // namespace tessaryn::runtime
