/*
 * Checks the process-wide log facility through recording sinks: installing a sink with a maximum
 * level decides which records get through, and a later install takes the place of the earlier one.
 */
#include "logging/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_sink.h"

namespace tessaryn::logging {
namespace {

using test::RecordingSink;

const Level every_level[] = {Level::Off,  Level::Error, Level::Warn,
                             Level::Info, Level::Debug, Level::Trace};

TEST(LogInstall, MaximumLevelAdmitsRecordsUpToItsOwnAndReinstallReplaces) {
    auto first = std::make_shared<RecordingSink>();
    install(first, Level::Warn);
    // Off is written too: the six writes leave two records at Warn and, in the second loop, five
    // at Trace.
    for (Level level : every_level) {
        write(level, program_target, "a");
    }
    EXPECT_EQ(first->texts(),
              (std::vector<std::string>{"ERROR tessaryn_lib a", "WARN tessaryn_lib a"}));
    EXPECT_FALSE(enabled(Level::Info));

    auto second = std::make_shared<RecordingSink>();
    install(second, Level::Trace);
    for (Level level : every_level) {
        write(level, "other", "b");
    }
    EXPECT_EQ(first->texts().size(), 2u);
    EXPECT_EQ(second->texts(),
              (std::vector<std::string>{"ERROR other b", "WARN other b", "INFO other b",
                                        "DEBUG other b", "TRACE other b"}));
    // Off is a maximum, never a record's level.
    EXPECT_FALSE(enabled(Level::Off));

    // With no sink installed a write must be harmless, and the old sink gets nothing more, so its
    // count stays at five.
    install(nullptr, Level::Off);
    write(Level::Error, "other", "c");
    EXPECT_EQ(second->texts().size(), 5u);
    EXPECT_FALSE(enabled(Level::Error));
}

}  // namespace
}  // namespace tessaryn::logging
