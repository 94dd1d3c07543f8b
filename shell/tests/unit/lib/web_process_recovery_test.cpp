#include "lib/web_process_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tessaryn {
namespace {

using namespace std::chrono_literals;
using Clock = WebProcessRecovery::Clock;

struct EndsCase {
    const char* name;
    std::vector<Clock::duration> ends;  // moments of the process's ends, from a start
    std::vector<RecoveryStep> steps;
};

class Recovery : public ::testing::TestWithParam<EndsCase> {};

TEST_P(Recovery, ReloadsUntilTheProcessEndsThreeTimesWithinAMinute) {
    WebProcessRecovery recovery;
    const Clock::time_point start{};
    std::vector<RecoveryStep> steps;
    for (const auto moment : GetParam().ends) {
        steps.push_back(recovery.on_web_process_ended(start + moment));
    }
    EXPECT_EQ(steps, GetParam().steps);
}

constexpr auto reload = RecoveryStep::ReloadStartPage;
constexpr auto error = RecoveryStep::ShowStartPageError;

INSTANTIATE_TEST_SUITE_P(
    Ends, Recovery,
    ::testing::Values(EndsCase{"OnceReloads", {0s}, {reload}},
                      EndsCase{"TwiceQuicklyReloadsBothTimes", {0s, 1s}, {reload, reload}},
                      EndsCase{
                          "ThirdWithinAMinuteGivesUp", {0s, 10s, 59s}, {reload, reload, error}},
                      EndsCase{"EndsSpreadOverMinutesAlwaysReload",
                               {0s, 40s, 80s, 120s, 160s},
                               {reload, reload, reload, reload, reload}},
                      EndsCase{"AfterGivingUpAQuietMinuteStartsAfresh",
                               {0s, 1s, 2s, 3s, 200s},
                               {reload, reload, error, error, reload}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RecoveryAddresses, TheErrorStepAsksTheStartPageForItsErrorBox) {
    EXPECT_EQ(start_page_address(RecoveryStep::ReloadStartPage), "tessaryn://localhost");
    EXPECT_EQ(start_page_address(RecoveryStep::ShowStartPageError), "tessaryn://localhost#durdu");
}

TEST(RecoveryRecords, SayWhyTheProcessEndedAndWhatFollows) {
    EXPECT_EQ(
        web_process_end_record(runtime::WebProcessEnd::Crashed, RecoveryStep::ReloadStartPage),
        "sayfa süreci sona erdi, başlangıç sayfası yeniden açılıyor: çöktü");
    EXPECT_EQ(web_process_end_record(runtime::WebProcessEnd::ExceededMemoryLimit,
                                     RecoveryStep::ShowStartPageError),
              "sayfa süreci bir dakikada üçüncü kez sona erdi, yeniden açılmıyor: bellek sınırı "
              "aşıldı");
}

}  // namespace
}  // namespace tessaryn
