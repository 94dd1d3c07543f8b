#include "lib/start_recovery.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tessaryn {
namespace {

TEST(StartMarker, StandsFromSetUntilCleared) {
    const auto directory = std::filesystem::temp_directory_path() /
                           ("start_recovery_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const StartMarker marker(directory / "first-page-pending");
    EXPECT_FALSE(marker.present());
    marker.set();
    EXPECT_TRUE(marker.present());
    EXPECT_TRUE(StartMarker(directory / "first-page-pending").present()) << "a later start sees it";
    marker.clear();
    EXPECT_FALSE(marker.present());
    marker.clear();  // nothing to remove: no harm
    std::filesystem::remove_all(directory);

    // Without a place for it there is no marker, and setting or clearing it does nothing.
    const StartMarker nowhere(std::nullopt);
    nowhere.set();
    EXPECT_FALSE(nowhere.present());
    nowhere.clear();
}

TEST(FatalMessageRecord, SaysWhatFollowsAndQuotesTheMessageAsOutsideText) {
    EXPECT_EQ(
        fatal_message_record("", "readPIDFromPeer: Unexpected short read from PID socket.", true),
        "ölümcül hata, program korumalı alan olmadan yeniden başlıyor: readPIDFromPeer: "
        "Unexpected short read from PID socket.");
    EXPECT_EQ(fatal_message_record("Gtk", "cannot open display\n[forged]", false),
              "ölümcül hata, program sona eriyor: Gtk: cannot open display\\n[forged]");
}

}  // namespace
}  // namespace tessaryn
