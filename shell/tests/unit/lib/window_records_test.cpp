/*
 * Checks the log records made from window events: downloads, refused printing and changes in
 * whether the page answers. A row calls the function under test while the table is built, so the
 * test body only compares level and text. Addresses, paths and error texts must not break the
 * record's single line.
 */
#include "lib/window_records.h"

#include <gtest/gtest.h>

#include <string>

#include "support/print_to.h"

namespace tessaryn {
namespace {

using logging::Level;
using runtime::DownloadOutcome;
using runtime::DownloadResult;
using runtime::ResponsivenessReport;

struct RecordCase {
    const char* name;
    // Already the output of the function under test; the two fields after it are what it should
    // contain.
    WindowRecord record;
    Level level;
    std::string message;
};

using test::PrintTo;

class WindowRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(WindowRecords, SayWhatHappenedInOneLine) {
    const RecordCase& row = GetParam();
    EXPECT_EQ(row.record.level, row.level);
    EXPECT_EQ(row.record.message, row.message);
}

const std::string blob = "blob:https://play.tessaryn.example/6f1c";
const std::string page = "https://play.tessaryn.example/";

// The download rows give result, address, saved path and error text in that order. A line feed in
// a path or an error appears as a backslash and n. The long address has 6 + 5000 = 5006 bytes, of
// which 4096 are kept: "data:," and 4090 letters, followed by the full size. The 30 seconds are
// passed in all three responsiveness rows but show only in the record that announces the end of
// the process.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRecords,
    ::testing::Values(
        RecordCase{
            "Saved",
            download_record({DownloadResult::Saved, blob, "/home/o/İndirilenler/a b.json", ""}),
            Level::Info, "indirme kaydedildi: " + blob + " -> /home/o/İndirilenler/a b.json"},
        RecordCase{"SavedPathWithALineBreak",
                   download_record({DownloadResult::Saved, blob, "/home/o/a\nb", ""}), Level::Info,
                   "indirme kaydedildi: " + blob + " -> /home/o/a\\nb"},
        RecordCase{"Cancelled",
                   download_record({DownloadResult::Cancelled, page + "x.zip", "", ""}),
                   Level::Info, "indirme iptal edildi: " + page + "x.zip"},
        RecordCase{"Refused", download_record({DownloadResult::Refused, "data:,x", "", ""}),
                   Level::Warn, "indirme engellendi, kayıt penceresi zaten açık: data:,x"},
        RecordCase{"Failed",
                   download_record({DownloadResult::Failed, page + "x.zip", "", "Disk full\n"}),
                   Level::Warn, "indirme başarısız: " + page + "x.zip: Disk full\\n"},
        RecordCase{
            "LongAddressIsCut",
            download_record({DownloadResult::Cancelled, "data:," + std::string(5000, 'a'), "", ""}),
            Level::Info,
            "indirme iptal edildi: data:," + std::string(4090, 'a') + "… (5006 bytes)"},
        RecordCase{"PrintRefused", print_refused_record(page), Level::Warn,
                   "yazdırma engellendi: " + page},
        RecordCase{"StoppedAnswering",
                   responsiveness_record(ResponsivenessReport::StoppedAnswering, page,
                                         std::chrono::seconds(30)),
                   Level::Warn, "sayfa yanıt vermiyor: " + page},
        RecordCase{"AnswersAgain",
                   responsiveness_record(ResponsivenessReport::AnswersAgain, page,
                                         std::chrono::seconds(30)),
                   Level::Info, "sayfa yeniden yanıt veriyor: " + page},
        RecordCase{"EndingWebProcess",
                   responsiveness_record(ResponsivenessReport::EndingWebProcess, page,
                                         std::chrono::seconds(30)),
                   Level::Warn,
                   "sayfa 30 saniyedir yanıt vermiyor, süreci sonlandırılıyor: " + page}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn
