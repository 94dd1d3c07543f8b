/*
 * Checks what follows each end of the web process. WebProcessRecovery is given made-up moments on
 * its Clock, so minutes pass without waiting, and the steps it returns are compared. Within one
 * minute these are two reloads, then the error box, then a stop that is final. Separate functions
 * turn a step into the address to load and into the log record, and the last test joins the steps
 * to the records.
 */
#include "lib/web_process_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/print_to.h"

namespace tessaryn {
namespace {

using test::PrintTo;

using namespace std::chrono_literals;
using Clock = WebProcessRecovery::Clock;

// The two lists run in parallel: steps[i] is the answer to the end at ends[i], and the moments
// only go forward.
struct EndsCase {
    const char* name;
    std::vector<Clock::duration> ends;  // moments of the process's ends, from a start
    std::vector<RecoveryStep> steps;
};

class Recovery : public ::testing::TestWithParam<EndsCase> {};

TEST_P(Recovery, ReloadsUntilTheThirdEndWithinAMinuteAndStopsAtTheFourth) {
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
constexpr auto stop = RecoveryStep::Stop;
constexpr auto stopped = RecoveryStep::StayStopped;

// Only ends of the last minute count. With ends 40 seconds apart, the one at 80s finds just the
// one at 40s beside it, so the count stays at two. At 70s the ends at 0s, 1s and 2s are all too
// old, and reloading starts again. After a stop this no longer helps: 200s comes long after 320ms
// and still gives StayStopped.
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
                               {0s, 1s, 2s, 70s, 71s},
                               {reload, reload, error, reload, reload}},
                      // A web process that dies at every launch: the start page twice, the error
                      // box, then nothing any more, whatever follows.
                      EndsCase{"TheFourthEndWithinAMinuteStopsForGood",
                               {0ms, 80ms, 160ms, 240ms, 320ms, 200s},
                               {reload, reload, error, stop, stopped, stopped}}),
    [](const auto& row) { return std::string(row.param.name); });

// Both steps load the same page; the fragment alone tells it to show the error box.
TEST(RecoveryAddresses, TheErrorStepAsksTheStartPageForItsErrorBox) {
    EXPECT_EQ(start_page_address(RecoveryStep::ReloadStartPage), "tessaryn://localhost");
    EXPECT_EQ(start_page_address(RecoveryStep::ShowStartPageError), "tessaryn://localhost#durdu");
}

// The last argument is the number of ends within the minute. It appears as "3." in the record that
// gives up and is left out of a reload's record.
TEST(RecoveryRecords, SayWhyTheProcessEndedAndWhatFollows) {
    EXPECT_EQ(
        web_process_end_record(runtime::WebProcessEnd::Crashed, RecoveryStep::ReloadStartPage, 1),
        "sayfa süreci sona erdi, başlangıç sayfası yeniden açılıyor: çöktü");
    EXPECT_EQ(web_process_end_record(runtime::WebProcessEnd::ExceededMemoryLimit,
                                     RecoveryStep::ShowStartPageError, 3),
              "sayfa süreci bir dakikada 3. kez sona erdi, yeniden açılmıyor: bellek sınırı "
              "aşıldı");
}

// After giving up, the error page's own process (or the player's retry) ends within the same
// minute: the fourth end is counted as such, and the recovery stops.
TEST(RecoveryRecords, TheStopSaysHowManyEndsThereWere) {
    WebProcessRecovery recovery;
    const Clock::time_point start{};
    std::vector<std::string> records;
    for (const auto moment : {0s, 5s, 10s, 20s}) {
        const RecoveryStep step = recovery.on_web_process_ended(start + moment);
        // The count is read after on_web_process_ended, so it includes the end just reported: 1,
        // 2, 3 and then 4 for the moments here.
        records.push_back(web_process_end_record(runtime::WebProcessEnd::Crashed, step,
                                                 recovery.ends_within_period()));
    }
    EXPECT_EQ(records,
              (std::vector<std::string>{
                  "sayfa süreci sona erdi, başlangıç sayfası yeniden açılıyor: çöktü",
                  "sayfa süreci sona erdi, başlangıç sayfası yeniden açılıyor: çöktü",
                  "sayfa süreci bir dakikada 3. kez sona erdi, yeniden açılmıyor: çöktü",
                  "sayfa süreci bir dakikada 4. kez sona erdi, artık yeniden başlatılmıyor; "
                  "pencere kapatılabilir: çöktü"}));
}

}  // namespace
}  // namespace tessaryn
