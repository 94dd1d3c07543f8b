// The fixture of every end-to-end test: the real tessaryn binary, started in a fresh user
// profile on a private display, against the local test site, inside the program's private
// network and mount namespace (see world.h). The display is a private X server (Xvfb), or, for
// a test of the Wayland lane, a private Wayland compositor on top of one (see weston.h).
//
// Each test gets an artifacts directory (build tree: shell/tests/e2e/artifacts/<Suite>.<Test>)
// holding the profile (home, XDG directories, the web view's data and the log), every run's
// standard output and error, Xvfb's log (and Weston's) and the screenshots; it is emptied when
// the test starts and kept afterwards for inspection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"
#include "screenshot.h"
#include "stand_in.h"
#include "virtual_display.h"
#include "weston.h"
#include "world.h"
#include "x11.h"

namespace tessaryn::e2e {

using namespace std::chrono_literals;

// Generous, because two test programs may share two cores with their web engines. Waiting
// longer costs nothing when things work; nothing asserts on how long anything took.
inline constexpr std::chrono::milliseconds window_timeout = 90s;
inline constexpr std::chrono::milliseconds exit_timeout = 30s;
inline constexpr std::chrono::milliseconds site_timeout = 60s;

// The binary under test: $TESSARYN_E2E_BINARY when set, else the build tree's tessaryn.
std::filesystem::path tessaryn_binary();

// The test-only library that adds the script named by $TESSARYN_E2E_PAGE_SCRIPT to every page
// when preloaded into tessaryn (bridge_page_hook.cpp): $TESSARYN_E2E_PAGE_HOOK, or the one
// built beside the test program.
std::filesystem::path page_hook_library();

// A run of tessaryn whose start page got a test script through the page hook.
struct StartPageScriptRun {
    Process app;
    TopLevelWindow window;
    std::string report;  // the body the script posted
};

// A start-page script run whose report is a JSON object.
struct StartPageReport {
    Process app;
    TopLevelWindow window;
    nlohmann::json report;
};

// A running program and its main window.
struct WindowRun {
    Process app;
    TopLevelWindow window;
};

// What the program's window is shown by: an X server, or a Wayland compositor. Input comes
// through the X server's test extension (xdotool) in both: the compositor takes its seat from
// an X server of its own.
enum class DisplaySystem { X11, Wayland };

class TessarynTest : public ::testing::Test {
  protected:
    // On the Wayland lane, `output_scale` is the compositor's: physical pixels per logical one.
    explicit TessarynTest(DisplaySystem system = DisplaySystem::X11, int output_scale = 1)
        : m_system(system), m_output_scale(output_scale) {}

    void SetUp() override;
    void TearDown() override;

    // Places of this test's profile.
    const std::filesystem::path& artifacts() const { return m_artifacts; }
    std::filesystem::path home() const { return m_artifacts / "home"; }
    std::filesystem::path data_home() const { return m_artifacts / "data"; }
    std::filesystem::path cache_home() const { return m_artifacts / "cache"; }
    // The session's temporary directory (TMPDIR), which the program is started with.
    std::filesystem::path temporary_directory() const { return m_artifacts / "tmp"; }
    // The program's directory under the data home: the web view's data directory.
    std::filesystem::path data_directory() const;
    std::filesystem::path log_path() const;

    Site& site() { return *m_site; }
    DisplaySystem display_system() const { return m_system; }
    // The private X display (DISPLAY value) and a connection to it. On the Wayland lane it holds
    // only the compositor's window, and the program is not told of it.
    const std::string& display() const { return m_display->name(); }
    XConnection& x() { return *m_x; }
    // The private Wayland compositor, on the Wayland lane only.
    const Weston& compositor() const { return *m_compositor; }

    // The environment of a desktop session for this profile: DISPLAY (or WAYLAND_DISPLAY on the
    // Wayland lane), HOME, the XDG directories, and PATH with the stand-in launcher first.
    // Tests adjust it before starting.
    Environment session_environment();
    // The session's environment with the page hook preloaded, adding `script` to every page.
    Environment page_hook_environment(const std::filesystem::path& script);
    std::expected<Process, std::string> start_tessaryn();
    std::expected<Process, std::string> start_tessaryn(const Environment& environment);
    // The same with another build of the program.
    std::expected<Process, std::string> start_program(const std::filesystem::path& binary,
                                                      const Environment& environment);

    // The top-level windows on the display, with their inner areas (on the Wayland lane: below
    // the title bar that GTK draws itself, so only windows that have been drawn are listed).
    std::vector<TopLevelWindow> top_level_windows();
    // Waits for the main window of `app`; fails early, with its standard error, if it ends.
    std::expected<TopLevelWindow, std::string> wait_for_main_window(Process& app);
    // Starts `binary` and waits for its main window: nothing, with the failure added to the
    // test, when either fails.
    std::optional<WindowRun> start_with_window(const std::filesystem::path& binary,
                                               const Environment& environment);
    // With a window manager running (openbox, started by the test): waits until it has framed
    // `window`, then has it activated, as a player's click would.
    void activate_when_managed(const TopLevelWindow& window);
    // Closes the window as a user does (the window manager's close request on X11, a click on
    // the title bar's close button on Wayland) and waits for the process to end.
    std::expected<ExitStatus, std::string> close_and_wait(const TopLevelWindow& window,
                                                          Process& app);
    std::expected<ExitStatus, std::string> wait_for_end(Process& app);
    // The end of most tests: closes the window as a user does and expects the program to end
    // with status 0; a failure shows the status and the end of the program's standard error.
    void close_and_expect_clean_exit(const TopLevelWindow& window, Process& app);

    // Input through the X server's test extension (xdotool), as a user's mouse and keyboard.
    // Clicks with the first button at a point of the window's inner area, with keys such as
    // "ctrl" or "shift" held down during the click.
    std::expected<void, std::string> click(const TopLevelWindow& window, int x, int y,
                                           const std::vector<std::string>& held_keys = {},
                                           int button = 1);
    // Presses the first button at a point of `from`, moves in small steps (GTK needs motion
    // between press and release to start a drag) to a point of `to`, and releases it there.
    std::expected<void, std::string> drag(const TopLevelWindow& from, int from_x, int from_y,
                                          const TopLevelWindow& to, int to_x, int to_y);
    // Focuses the window and types keys in xdotool's notation, e.g. {"ctrl+r", "Return"}.
    std::expected<void, std::string> press_keys(const TopLevelWindow& window,
                                                const std::vector<std::string>& keys);
    // Focuses the window and holds `key` down for `duration`, as a player does: the X server
    // repeats it meanwhile.
    std::expected<void, std::string> hold_key(const TopLevelWindow& window, const std::string& key,
                                              std::chrono::milliseconds duration);

    // Saves <artifacts>/<name>.png.
    std::expected<Screenshot, std::string> screenshot(std::string_view name);
    // Takes screenshots named `name` until the point (x, y) of the window's inner area shows
    // `colour`; returns the screenshot that showed it.
    std::expected<Screenshot, std::string> wait_for_colour(const TopLevelWindow& window, int x,
                                                           int y, Rgb colour, std::string_view name,
                                                           std::chrono::milliseconds timeout);

    std::string read_log() const;
    // The first complete line of the log file that contains `text`.
    std::expected<std::string, std::string> wait_for_log_line(std::string_view text,
                                                              std::chrono::milliseconds timeout);

    // Every call of the stand-in xdg-open, each as its list of arguments.
    std::vector<std::vector<std::string>> launcher_calls() const;
    std::filesystem::path launcher_record() const;

    // Starts tessaryn with the page hook preloaded, so that `script` (saved as
    // <artifacts>/<name>.js) runs in its pages, and holds the start page by stalling the site's
    // health probe (released by the caller with site().release("/api/ping")). The script gets
    // the address to post its report to as `report_url`; the run ends when the site receives
    // that POST. The caller checks that the page hook is built first (page_hook_built).
    std::expected<StartPageScriptRun, std::string> run_script_on_start_page(
        std::string_view name, const std::function<std::string(const std::string&)>& script,
        std::chrono::milliseconds timeout = site_timeout);
    // The opening of a test that runs `script` on the start page: skips the test without the
    // page hook, runs the script (run_script_on_start_page) and reads its report. Nothing when
    // the test was skipped or has failed because the run failed or the report is no JSON object.
    std::optional<StartPageReport> start_page_report(
        std::string_view name, const std::function<std::string(const std::string&)>& script,
        std::chrono::milliseconds timeout = site_timeout);
    // The opening of any other test that needs the page hook: false, with the test skipped,
    // when the hook library has not been built.
    bool page_hook_built();
    // The first half of run_script_on_start_page: starts the run and waits for its window, for
    // tests that act on the window before the script reports (wait_for_script_report).
    std::expected<StartPageScriptRun, std::string> start_script_on_start_page(
        std::string_view name, const std::function<std::string(const std::string&)>& script);
    std::expected<std::string, std::string> wait_for_script_report(
        std::string_view name, StartPageScriptRun& run, std::chrono::milliseconds timeout);

    // The web engine's web processes started by `app`.
    std::vector<pid_t> web_processes(const Process& app) const;

  private:
    std::expected<void, std::string> run_xdotool(std::vector<std::string> arguments);
    std::vector<TopLevelWindow> wayland_windows();
    std::expected<void, std::string> click_close_button(const TopLevelWindow& window);

    DisplaySystem m_system;
    int m_output_scale;
    std::filesystem::path m_artifacts;
    std::filesystem::path m_runtime_directory;
    std::unique_ptr<Site> m_site;
    std::optional<VirtualDisplay> m_display;
    std::optional<XConnection> m_x;
    std::optional<Weston> m_compositor;
    int m_runs = 0;
};

// "a\nb" → {"a", "b"}; a last line without its line feed is left out (it may still be written).
std::vector<std::string> complete_lines(std::string_view text);

// 24 random hexadecimal digits: a text that turns up only where the test put it.
std::string random_token();

}  // namespace tessaryn::e2e
