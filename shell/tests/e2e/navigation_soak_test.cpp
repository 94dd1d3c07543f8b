// Soak run (label "soak", outside the default test run): the real window goes back and forth
// between two site pages 2000 times, and before each step the page follows a link to an outside
// address, which the shell refuses and hands to the stand-in launcher. The UI process's resident
// memory (tessaryn itself, not its web processes) must level off.
//
// The bound, from measurement (Debian 12, WebKitGTK 2.50, dev build, 2 cores shared with other
// builds), VmRSS of tessaryn: 153152 KiB after the first page, 157392 KiB after 200 navigations,
// 163632 KiB after 2000 (the 6 MiB of that growth came in one step between navigations 300 and
// 400 and stayed flat within 0.4 MiB afterwards; another run stayed at 157.4 MiB through
// navigation 1670); 600 to 780 s of wall time. Growth from navigation 200 to 2000 may be at most
// 24 MiB, four times the step seen: a leak of 14 KiB or more per navigation fails it.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "harness/page_driver.h"
#include "harness/tessaryn_test.h"

namespace tessaryn::e2e {
namespace {

constexpr int navigations = 2000;
constexpr int warm_up = 200;
constexpr long growth_bound_kib = 24 * 1024;

constexpr std::string_view handed_out = "gezinme engellendi, sistem tarayıcısına veriliyor: ";

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class NavigationSoak : public TessarynTest {};

TEST_F(NavigationSoak, UiProcessMemoryLevelsOffOver2000Navigations) {
    const std::string outside = "https://" + test_hosts().outside + "/refused";
    site().serve("/a", driver_page("A", "#3060a0", link("next", "/b") + link("out", outside)));
    site().serve("/b", driver_page("B", "#a06030", link("next", "/a") + link("out", outside)));
    site().serve("/", driver_page("Start", "#606060", link("next", "/a") + link("out", outside)));
    PageDriver driver(site());

    const auto started = std::chrono::steady_clock::now();
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(driver.wait_for_pages(1, site_timeout));

    const long at_start = resident_kib(app->pid());
    long after_warm_up = -1;
    for (int step = 1; step <= navigations; ++step) {
        ASSERT_TRUE(driver.send("click out")) << "step " << step;
        ASSERT_TRUE(
            wait_until([&] { return launcher_calls().size() >= static_cast<std::size_t>(step); },
                       page_step_timeout))
            << "step " << step << ": the outside link never reached the launcher";
        ASSERT_TRUE(driver.send("follow next")) << "step " << step;
        auto arrived = driver.wait_for_pages(static_cast<std::size_t>(step) + 1, page_step_timeout);
        ASSERT_TRUE(arrived) << "step " << step << ": " << arrived.error();
        if (step == warm_up) {
            after_warm_up = resident_kib(app->pid());
        }
        if (step % 100 == 0) {
            std::printf("navigation %d: VmRSS %ld KiB\n", step, resident_kib(app->pid()));
            std::fflush(stdout);
        }
    }
    const long at_end = resident_kib(app->pid());
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("VmRSS at start %ld KiB, after %d navigations %ld KiB, after %d %ld KiB; %.0f s\n",
                at_start, warm_up, after_warm_up, navigations, at_end, seconds);
    RecordProperty("rss_start_kib", std::to_string(at_start));
    RecordProperty("rss_warm_kib", std::to_string(after_warm_up));
    RecordProperty("rss_end_kib", std::to_string(at_end));

    ASSERT_GT(at_start, 0);
    ASSERT_GT(after_warm_up, 0);
    EXPECT_LE(at_end - after_warm_up, growth_bound_kib)
        << "the UI process grew by " << (at_end - after_warm_up) << " KiB between navigation "
        << warm_up << " and " << navigations;
    EXPECT_EQ(launcher_calls().size(), static_cast<std::size_t>(navigations));
    EXPECT_EQ(occurrences(app->read_stdout(), std::string(handed_out) + outside),
              static_cast<std::size_t>(navigations));

    close_and_expect_clean_exit(*window, *app);
}

}  // namespace
}  // namespace tessaryn::e2e
