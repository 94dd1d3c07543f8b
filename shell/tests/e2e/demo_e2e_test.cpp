// The demo as a newcomer meets it through scripts/run.sh: tessaryn-demo, started the way the
// script starts it, runs the real program against its own private service: the start page
// probes, the demo game shows, the update check finds a newer release, an outside link reaches
// the desktop's browser, and the close ends everything it started.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "harness/tessaryn_test.h"

#ifndef TESSARYN_DEMO_BINARY
#error "TESSARYN_DEMO_BINARY must name the tessaryn-demo executable"
#endif

namespace tessaryn::e2e {
namespace {

// The demo game's page background.
constexpr Rgb game_background{0x1b, 0x2a, 0x4a};
// Its outside link sits in the bottom left corner of the page.
constexpr int outside_link_x = 40;
constexpr int outside_link_from_bottom = 26;
constexpr std::string_view outside_address = "https://example.org/";

// Whether `pid` still runs. A zombie has ended: what is left is its parent's to collect. When
// the program ends before the engine's helpers (a busy machine), they are left to init, and an
// init that does not collect them (a container's, a test runner that is PID 1) keeps them as
// zombies; a desktop session's init collects them at once.
bool still_runs(pid_t pid) {
    const char state = process_state(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// The processes of `pids` that still exist, each as "pid name (state S, parent P)".
std::string survivors(const std::vector<pid_t>& pids) {
    std::string found;
    for (const pid_t pid : pids) {
        const char state = process_state(pid);
        if (state == 0) {
            continue;
        }
        const auto parent = parent_of(pid);
        found += "\n  " + std::to_string(pid) + " " + command_name(pid) + " (state " + state +
                 ", parent " + (parent ? std::to_string(*parent) : "?") + ")";
    }
    return found;
}

class Demo : public TessarynTest {
  protected:
    // As scripts/run.sh starts it: the demo with the program it runs, in the player's session.
    std::expected<Process, std::string> start_demo(std::vector<std::string> wrapper = {}) {
        std::vector<std::string> command = std::move(wrapper);
        command.push_back(TESSARYN_DEMO_BINARY);
        command.push_back(tessaryn_binary().string());
        return Process::spawn({command, session_environment(), artifacts() / "demo.stdout",
                               artifacts() / "demo.stderr"});
    }

    // The program the demo started (somewhere below it), once it runs.
    std::optional<pid_t> wait_for_program(const Process& demo) {
        std::optional<pid_t> found;
        wait_until(
            [&] {
                for (const pid_t pid : descendants(demo.pid())) {
                    if (command_name(pid) == "tessaryn") {
                        found = pid;
                        return true;
                    }
                }
                return false;
            },
            window_timeout);
        return found;
    }

    std::expected<TopLevelWindow, std::string> wait_for_program_window(Process& demo) {
        const auto program = wait_for_program(demo);
        if (!program) {
            return std::unexpected("the demo started no tessaryn; its output:\n" +
                                   demo.read_stdout() + demo.read_stderr());
        }
        return x().wait_for_window(config::main_window_title, *program, window_timeout);
    }
};

// Lines of the demo's output that name one of its site's answers, in order.
std::vector<std::string> answered(const std::string& output) {
    std::vector<std::string> lines;
    for (const std::string& line : complete_lines(output)) {
        if (line.starts_with("demo: GET ")) {
            lines.push_back(line.substr(std::string_view("demo: ").size()));
        }
    }
    return lines;
}

std::string site_address(std::string_view path) {
    return "https://" + std::string(config::site_app_host) + std::string(path);
}

TEST_F(Demo, ShowsTheGameOffersTheUpdateRelaysOutsideLinksAndLeavesNothingRunning) {
    auto demo = start_demo();
    ASSERT_TRUE(demo) << demo.error();
    auto window = wait_for_program_window(*demo);
    ASSERT_TRUE(window) << window.error();

    // The game, past the start page: its background beside the play area's right edge.
    auto game = wait_for_colour(*window, window->width - 10, window->height / 2, game_background,
                                "demo-game", site_timeout);
    EXPECT_TRUE(game) << game.error();
    auto update = wait_for_log_line("güncelleme var: ", site_timeout);
    EXPECT_TRUE(update) << update.error();

    // The probe, then the site, answered by the demo's own service; the test's site, on the
    // same names in the test's world, heard nothing.
    const auto answers = answered(demo->read_stdout());
    const auto probe = std::ranges::find(answers, "GET " + site_address("/api/ping") + " -> 200");
    const auto page = std::ranges::find(answers, "GET " + site_address("/") + " -> 200");
    EXPECT_NE(probe, answers.end()) << demo->read_stdout();
    EXPECT_NE(page, answers.end()) << demo->read_stdout();
    EXPECT_LT(probe, page) << demo->read_stdout();
    EXPECT_TRUE(site().requests().empty());

    // The outside link goes out of the private world to the desktop's launcher (the stand-in
    // first on the session's PATH).
    const auto clicked = click(*window, outside_link_x, window->height - outside_link_from_bottom);
    ASSERT_TRUE(clicked) << clicked.error();
    EXPECT_TRUE(wait_until(
        [&] {
            return launcher_calls() ==
                   std::vector<std::vector<std::string>>{{std::string(outside_address)}};
        },
        site_timeout))
        << "launcher calls: " << launcher_calls().size() << "; demo output:\n"
        << demo->read_stdout();

    const std::vector<pid_t> started = descendants(demo->pid());
    ASSERT_FALSE(started.empty());
    ASSERT_TRUE(x().request_close(window->id));
    auto status = wait_for_end(*demo);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->exited_with(0)) << describe(*status) << "\n" << demo->read_stderr();
    EXPECT_TRUE(wait_until([&] { return std::ranges::none_of(started, still_runs); }, exit_timeout))
        << "a process the demo started still runs:" << survivors(started);
}

TEST_F(Demo, WithoutPrivateNetworksSaysSoInOneLineAndRunsAgainstTheConfiguredHosts) {
    // Without the right to make namespaces, as where a system refuses them.
    auto demo = start_demo({"setpriv", "--bounding-set", "-sys_admin"});
    ASSERT_TRUE(demo) << demo.error();
    auto window = wait_for_main_window(*demo);
    ASSERT_TRUE(window) << window.error();
    // The configured hosts lead, in the test's world, to the test's site.
    auto site_page =
        wait_for_colour(*window, window->width / 2, window->height / 2,
                        *hex_colour(Site::default_page_colour), "test-site", site_timeout);
    EXPECT_TRUE(site_page) << site_page.error();
    close_and_expect_clean_exit(*window, *demo);

    std::vector<std::string> demo_lines;
    for (const std::string& line : complete_lines(demo->read_stdout())) {
        if (line.starts_with("demo: ")) {
            demo_lines.push_back(line);
        }
    }
    ASSERT_EQ(demo_lines.size(), 1u) << demo->read_stdout();
    EXPECT_NE(demo_lines[0].find("no private network for the demo service here"), std::string::npos)
        << demo_lines[0];
    EXPECT_NE(demo_lines[0].find("runs against the configured hosts"), std::string::npos)
        << demo_lines[0];
}

}  // namespace
}  // namespace tessaryn::e2e
