/*
 * Builds a private session around each end-to-end test and drives the application in it. SetUp
 * creates the directories, a recording launcher, the site, a virtual X display and, on the Wayland
 * lane, a Weston compositor; TearDown takes the servers down in reverse. Whether m_compositor
 * holds a value decides how windows are found, closed and captured, while mouse and key input goes
 * through xdotool to the X display on both lanes. Programs get an environment made from scratch
 * and leave their output among the test's artifacts. The page-script helpers preload a hook
 * library, start the application and wait for the page to post its report to the site.
 */
#include "tessaryn_test.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "config/config.h"

#ifndef TESSARYN_BINARY
#error "TESSARYN_BINARY must name the tessaryn executable"
#endif
#ifndef TESSARYN_E2E_ARTIFACTS_DIR
#error "TESSARYN_E2E_ARTIFACTS_DIR must name the artifacts directory"
#endif

namespace tessaryn::e2e {

namespace {

// The desktop launcher stand-in: one line per call, arguments separated by NUL bytes.
std::string launcher_script(const std::filesystem::path& record) {
    // Calls append, so the record holds them in order; the arguments "a b" and "c" become "a b",
    // NUL, "c", NUL, newline. The path is placed between single quotes and must hold none itself.
    // launcher_calls reads this format back, so the two must change together.
    return "#!/bin/sh\n"
           "# Stands in for the desktop's launcher in the end-to-end tests: records its "
           "arguments.\n"
           "{\n"
           "  for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done\n"
           "  printf '\\n'\n"
           "} >> '" +
           record.string() + "'\n";
}

std::filesystem::path artifacts_root() {
    // A variable that is set but empty counts as unset, so the built-in directory applies.
    if (const char* chosen = std::getenv("TESSARYN_E2E_ARTIFACTS"); chosen && *chosen) {
        return chosen;
    }
    return TESSARYN_E2E_ARTIFACTS_DIR;
}

std::string current_test_name() {
    // GoogleTest returns null here when no test is running, so this may be called only from within
    // a test, SetUp included.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names. "Lane/Window.opens/0" becomes
    // "Lane_Window.opens_0", which keeps the artifacts in one directory directly below the root.
    std::ranges::replace(name, '/', '_');
    return name;
}

// The X server's screen, and on the Wayland lane the compositor's output in its top left corner,
// in logical pixels: room for the 1280 x 720 window with its title bar and the desktop shell's
// panel. The X screen is larger than the output at any scale, with room for the pointer beside it.
constexpr int x_screen_width = 1920;
constexpr int x_screen_height = 1080;
constexpr int output_width = 1400;
constexpr int output_height = 880;
constexpr int pointer_room = 64;

// Keeps the end of the text, where the latest output stands. The limit counts bytes, so the cut
// may fall inside a multi-byte character.
std::string tail(const std::string& text, std::size_t bytes = 4000) {
    return text.size() <= bytes ? text : "…" + text.substr(text.size() - bytes);
}

}  // namespace

std::filesystem::path tessaryn_binary() {
    if (const char* chosen = std::getenv("TESSARYN_E2E_BINARY"); chosen && *chosen) {
        return chosen;
    }
    return TESSARYN_BINARY;
}

std::filesystem::path page_hook_library() {
    if (const char* path = std::getenv("TESSARYN_E2E_PAGE_HOOK"); path && *path) {
        return path;
    }
    std::error_code error;
    // /proc/self/exe leads to the running test program, so the library is looked for beside it. If
    // the link cannot be read, the path is empty and the bare file name remains.
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path() /
           "libtessaryn_e2e_page_hook.so";
}

// A last line without its newline is left out, because the writer may still be in the middle of
// it: "a\nb\nc" gives "a" and "b". Empty lines are kept.
std::vector<std::string> complete_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The order matters: directories come before the files in them, the display before the X
// connection, and the display and runtime directory before the compositor. A failed ASSERT returns
// at once and leaves the later members empty.
void TessarynTest::SetUp() {
    const auto& entered = world();
    if (!entered) {
        // GTEST_SKIP returns from SetUp and the test body does not run, but TearDown still does.
        GTEST_SKIP() << "end-to-end tests skipped: " << entered.error();
    }

    m_artifacts = artifacts_root() / current_test_name();
    // Removes what an earlier run of the same test left. The launcher record is only appended to,
    // so old calls would otherwise be counted again.
    std::filesystem::remove_all(m_artifacts);
    for (const auto& directory : {home(), data_home(), m_artifacts / "config", cache_home(),
                                  temporary_directory(), m_artifacts / "bin"}) {
        std::filesystem::create_directories(directory);
    }
    // session_environment puts this bin directory first on PATH, so a search for xdg-open meets
    // the recording script before the one in /usr/bin.
    const auto launcher = m_artifacts / "bin" / "xdg-open";
    ASSERT_TRUE(write_file(launcher, launcher_script(launcher_record())));
    std::filesystem::permissions(
        launcher, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec);
    // Sockets live in the runtime directory, and a socket path must stay short: keep it in /tmp.
    char runtime_template[] = "/tmp/tessaryn-e2e-run-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array. It
    // creates the directory for its owner alone, as a runtime directory should be.
    ASSERT_NE(mkdtemp(runtime_template), nullptr);
    // Set only after the directory exists; TearDown takes an empty path to mean that there is
    // nothing to remove.
    m_runtime_directory = runtime_template;

    m_site = std::make_unique<Site>(entered->tls);
    const auto started = m_site->start();
    ASSERT_TRUE(started) << started.error();

    // At scale 1 the fixed screen wins: 1400 + 64 is below 1920, and 880 + 64 is below 1080. At
    // scale 2 the output needs more, and the screen becomes 2 * 1400 + 64 = 2864 by 2 * 880 + 64 =
    // 1824.
    auto display = VirtualDisplay::start(
        m_artifacts / "xvfb.log",
        std::max(x_screen_width, output_width * m_output_scale + pointer_room),
        std::max(x_screen_height, output_height * m_output_scale + pointer_room));
    ASSERT_TRUE(display) << display.error();
    m_display.emplace(std::move(*display));
    auto connection = XConnection::open(m_display->name());
    ASSERT_TRUE(connection) << connection.error();
    m_x.emplace(std::move(*connection));
    // On the X lane m_compositor stays empty, which is what the other methods test to tell the
    // lanes apart.
    if (m_system == DisplaySystem::Wayland) {
        auto compositor =
            Weston::start(m_display->name(), m_runtime_directory, m_artifacts / "weston",
                          output_width, output_height, m_output_scale);
        ASSERT_TRUE(compositor) << compositor.error();
        m_compositor.emplace(std::move(*compositor));
    }
}

// Clients go before the servers they use: first the compositor, then the X connection, then the
// display. Each step also copes with a member that SetUp did not reach. The artifacts stay on
// disk.
void TessarynTest::TearDown() {
    m_compositor.reset();
    m_x.reset();
    m_display.reset();
    m_site.reset();
    // The runtime directory goes after the compositor has been taken down, since that was started
    // with its socket directory here. A failed removal does not fail the test.
    if (!m_runtime_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_runtime_directory, ignored);
    }
}

std::filesystem::path TessarynTest::data_directory() const {
    return data_home() / config::identifier;
}

std::filesystem::path TessarynTest::launcher_record() const {
    return m_artifacts / "launcher-calls";
}

std::filesystem::path TessarynTest::log_path() const {
    return data_directory() / "logs" / (std::string(config::product_name) + ".log");
}

// Starts from an empty environment, so nothing of the developer's own session reaches the program.
// Home, data, configuration, cache and temporary files all lead to directories belonging to this
// test.
Environment TessarynTest::session_environment() {
    Environment environment;
    environment.set("PATH", (m_artifacts / "bin").string() + ":/usr/bin:/bin");
    environment.set("HOME", home().string());
    environment.set("XDG_DATA_HOME", data_home().string());
    environment.set("XDG_CONFIG_HOME", (m_artifacts / "config").string());
    environment.set("XDG_CACHE_HOME", cache_home().string());
    environment.set("TMPDIR", temporary_directory().string());
    environment.set("XDG_RUNTIME_DIR", m_runtime_directory.string());
    // Only one of the two display variables is set, so the program cannot fall back to the other
    // display system and pass on the wrong lane.
    if (m_compositor) {
        environment.set("WAYLAND_DISPLAY", m_compositor->socket());
    } else {
        environment.set("DISPLAY", display());
    }
    environment.set("LANG", "C.UTF-8");
    // No accessibility bus runs in the test session; without this GTK warns about it.
    environment.set("NO_AT_BRIDGE", "1");
    return environment;
}

std::expected<Process, std::string> TessarynTest::start_tessaryn() {
    return start_tessaryn(session_environment());
}

std::expected<Process, std::string> TessarynTest::start_tessaryn(const Environment& environment) {
    return start_program(tessaryn_binary(), environment);
}

std::expected<Process, std::string> TessarynTest::start_program(const std::filesystem::path& binary,
                                                                const Environment& environment) {
    // Each start gets its own number, so a second start in one test writes run-2.stdout and
    // run-2.stderr and leaves the output of the first in place.
    ++m_runs;
    const std::string run = "run-" + std::to_string(m_runs);
    return Process::spawn({{binary.string()},
                           environment,
                           m_artifacts / (run + ".stdout"),
                           m_artifacts / (run + ".stderr")});
}

// Joins the compositor's list of windows with a screenshot, in which below_title_bar looks for the
// content area. Positions are scaled to screen pixels, the unit in which clicks and pixel samples
// are made. Failures are recorded on the test, and the list is then empty.
std::vector<TopLevelWindow> TessarynTest::wayland_windows() {
    auto toplevels = m_compositor->toplevels();
    if (!toplevels) {
        ADD_FAILURE() << toplevels.error();
        return {};
    }
    // Without a window that has a geometry there is nothing to look for, so the costly screenshot
    // is skipped. wait_for_main_window comes through here on each poll.
    const bool drawn = std::ranges::any_of(
        *toplevels, [](const WaylandToplevel& toplevel) { return toplevel.geometry.has_value(); });
    if (!drawn) {
        return {};
    }
    auto shot = screenshot("windows");
    if (!shot) {
        ADD_FAILURE() << shot.error();
        return {};
    }
    // The id of these windows is 0, because a Wayland window has no X id. Code that hands an id to
    // an X tool must therefore keep to the X lane.
    std::vector<TopLevelWindow> windows;
    for (const WaylandToplevel& toplevel : *toplevels) {
        if (!toplevel.geometry) {
            continue;
        }
        // A window whose content area is not found in the picture is left out, and a caller that
        // polls will meet it again on a later pass.
        if (const auto inner =
                below_title_bar(*shot, scaled(*toplevel.geometry, m_compositor->scale()))) {
            // Wayland has no window class: the app id stands in for both names.
            windows.push_back(TopLevelWindow{0, toplevel.title, toplevel.pid, inner->x, inner->y,
                                             inner->width, inner->height, toplevel.app_id,
                                             toplevel.app_id});
        }
    }
    return windows;
}

std::vector<TopLevelWindow> TessarynTest::top_level_windows() {
    return m_compositor ? wayland_windows() : x().top_level_windows();
}

// Each pass looks for the window first, then for the end of the process, then at the clock. A
// window that appears late still counts, and a crash is reported at once with its standard error
// instead of after the full timeout.
std::expected<TopLevelWindow, std::string> TessarynTest::wait_for_main_window(Process& app) {
    const auto deadline = std::chrono::steady_clock::now() + window_timeout;
    while (true) {
        // Starts each pass as the error to report; a window that is found replaces it.
        std::expected<TopLevelWindow, std::string> window =
            std::unexpected("no window titled \"" + std::string(config::main_window_title) +
                            "\" of process " + std::to_string(app.pid()));
        if (m_compositor) {
            for (const TopLevelWindow& found : wayland_windows()) {
                // Both title and pid must match, so a window of another run with the same title is
                // not taken.
                if (found.title == config::main_window_title && found.pid == app.pid()) {
                    window = found;
                }
            }
            if (!window) {
                // Sets the pace of the Wayland lane. On the X lane the wait happens inside
                // wait_for_window, which gets the same 250 ms.
                std::this_thread::sleep_for(250ms);
            }
        } else {
            window = x().wait_for_window(config::main_window_title, app.pid(), 250ms);
        }
        if (window) {
            return window;
        }
        if (!app.running()) {
            // running() has just stored the status, so a timeout of zero is enough to fetch it.
            auto status = app.wait_for_exit(0ms);
            return std::unexpected("tessaryn ended before its window appeared, with " +
                                   (status ? describe(*status) : status.error()) +
                                   "; standard error:\n" + tail(app.read_stderr()));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(window.error() + "; standard error so far:\n" +
                                   tail(app.read_stderr()));
        }
    }
}

std::expected<ExitStatus, std::string> TessarynTest::close_and_wait(const TopLevelWindow& window,
                                                                    Process& app) {
    // An X window can be asked to close through its id. On the Wayland lane the window has no such
    // id, so the pointer presses the close button instead.
    auto sent = m_compositor ? click_close_button(window) : x().request_close(window.id);
    if (!sent) {
        return std::unexpected(sent.error());
    }
    return wait_for_end(app);
}

// The close button of GTK's own title bar sits at its right end, as wide as the bar is high.
std::expected<void, std::string> TessarynTest::click_close_button(const TopLevelWindow& window) {
    // The given window describes only the content area. The outer geometry, which includes the
    // title bar, has to come from the compositor again.
    auto toplevels = m_compositor->toplevels();
    if (!toplevels) {
        return std::unexpected(toplevels.error());
    }
    const auto found = std::ranges::find_if(*toplevels, [&](const WaylandToplevel& toplevel) {
        return toplevel.title == window.title && toplevel.pid == window.pid && toplevel.geometry;
    });
    if (found == toplevels->end()) {
        return std::unexpected("the compositor shows no window \"" + window.title + "\" to close");
    }
    const OutputArea geometry = scaled(*found->geometry, m_compositor->scale());
    // The content starts below the title bar, so the difference of the tops is the bar's height.
    // With an outer area at (100, 50), 1280 wide, and content from y = 87, the bar is 37 high and
    // the click goes to x = 100 + 1280 - 18 = 1362 and y = 50 + 18 = 68.
    const int title_bar = window.y - geometry.y;
    const int x = geometry.x + geometry.width - title_bar / 2;
    const int y = geometry.y + title_bar / 2;
    // As a hand does: onto the button, a moment over it, then the click. A press that comes
    // with the pointer's arrival may find the button not yet under the pointer in GTK's eyes.
    return run_xdotool({"mousemove", "--sync", std::to_string(x - 3), std::to_string(y), "sleep",
                        "0.2", "mousemove", "--sync", std::to_string(x), std::to_string(y), "sleep",
                        "0.2", "click", "1"});
}

// Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller must therefore check for nullopt. If no window comes up, the program is killed
// as `app` goes out of scope.
std::optional<WindowRun> TessarynTest::start_with_window(const std::filesystem::path& binary,
                                                         const Environment& environment) {
    auto app = start_program(binary, environment);
    EXPECT_TRUE(app) << app.error();
    if (!app) {
        return std::nullopt;
    }
    auto window = wait_for_main_window(*app);
    EXPECT_TRUE(window) << window.error();
    if (!window) {
        return std::nullopt;
    }
    return WindowRun{std::move(*app), *window};
}

// For the X lane only, as it works with the X id and needs a window manager. Activating earlier
// would fail, since the manager carries out the request.
void TessarynTest::activate_when_managed(const TopLevelWindow& window) {
    const std::string id = std::to_string(window.id);
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("DISPLAY", display());
    const auto output = artifacts() / "xprop.out";
    ASSERT_TRUE(wait_until(
        [&] {
            auto status = run_to_end(
                {{"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, environment, output, {}}, 10s);
            // A window manager sets _NET_FRAME_EXTENTS on a window it has taken over. xprop prints
            // " = " only when the property has a value; a missing property is reported without it.
            // Each attempt empties the output file first, so only the latest answer is read.
            return status && status->exited_with(0) &&
                   read_file(output).find(" = ") != std::string::npos;
        },
        window_timeout))
        << "no window manager took the window: " << read_file(output);
    // With --sync xdotool returns only once the window is active, so later key presses reach it.
    // The 30 s limit ends a wait that would not finish.
    auto activated = run_to_end({{"xdotool", "windowactivate", "--sync", id},
                                 environment,
                                 artifacts() / "xdotool.log",
                                 artifacts() / "xdotool.log"},
                                30s);
    ASSERT_TRUE(activated && activated->exited_with(0)) << read_file(artifacts() / "xdotool.log");
}

// ASSERT stops here if the program did not end, because there is no status to judge then. A wrong
// exit code or a signal is reported together with the last of its standard error.
void TessarynTest::close_and_expect_clean_exit(const TopLevelWindow& window, Process& app) {
    auto status = close_and_wait(window, app);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->exited_with(0)) << describe(*status) << "; standard error:\n"
                                        << tail(app.read_stderr());
}

// On a timeout the program keeps running and still belongs to the caller's `app`; only the error
// text is built here.
std::expected<ExitStatus, std::string> TessarynTest::wait_for_end(Process& app) {
    auto status = app.wait_for_exit(exit_timeout);
    if (!status) {
        return std::unexpected(status.error() + "; standard error so far:\n" +
                               tail(app.read_stderr()));
    }
    return status;
}

// The arguments form one xdotool command chain, which runs in order within a single process.
// DISPLAY names the X display on both lanes, because the compositor's output is shown there and
// receives the pointer and keys. The whole chain, its sleeps included, has 30 s.
std::expected<void, std::string> TessarynTest::run_xdotool(std::vector<std::string> arguments) {
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("DISPLAY", display());
    arguments.insert(arguments.begin(), "xdotool");
    const auto log = m_artifacts / "xdotool.log";
    auto status = run_to_end({arguments, environment, log, log}, 30s);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!status->exited_with(0)) {
        return std::unexpected("xdotool ended with " + describe(*status) + ": " + read_file(log));
    }
    return {};
}

// The position is relative to the window's content. Holding "ctrl" while clicking button 1 gives
// the chain mousemove, keydown ctrl, click 1, keyup ctrl.
std::expected<void, std::string> TessarynTest::click(const TopLevelWindow& window, int x, int y,
                                                     const std::vector<std::string>& held_keys,
                                                     int button) {
    std::vector<std::string> arguments{"mousemove", "--sync", std::to_string(window.x + x),
                                       std::to_string(window.y + y)};
    for (const std::string& key : held_keys) {
        arguments.insert(arguments.end(), {"keydown", key});
    }
    arguments.insert(arguments.end(), {"click", std::to_string(button)});
    // The keys must be released in the same chain; one left down would alter the input that
    // follows on this display.
    for (const std::string& key : held_keys) {
        arguments.insert(arguments.end(), {"keyup", key});
    }
    return run_xdotool(std::move(arguments));
}

// Source and target may be different windows, each with its own relative point. The pointer
// travels in small steps because a toolkit recognises a drag by motion while the button is down,
// and a single jump may not be enough.
std::expected<void, std::string> TessarynTest::drag(const TopLevelWindow& from, int from_x,
                                                    int from_y, const TopLevelWindow& to, int to_x,
                                                    int to_y) {
    const int start_x = from.x + from_x;
    const int start_y = from.y + from_y;
    const int end_x = to.x + to_x;
    const int end_y = to.y + to_y;
    std::vector<std::string> arguments{
        "mousemove", "--sync", std::to_string(start_x), std::to_string(start_y), "mousedown", "1"};
    constexpr int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        // Multiplying before dividing makes the last step land exactly on the target. From 100 to
        // 220 the steps are 110, 120 and so on up to 220; from 0 to 5 they are 0, 0, 1 and so on
        // up to 5.
        arguments.insert(arguments.end(),
                         {"sleep", "0.06", "mousemove", "--sync",
                          std::to_string(start_x + (end_x - start_x) * step / steps),
                          std::to_string(start_y + (end_y - start_y) * step / steps)});
    }
    // Leaves the target a moment to take in the last motion before the button is released over it.
    arguments.insert(arguments.end(), {"sleep", "0.2", "mouseup", "1"});
    return run_xdotool(std::move(arguments));
}

std::expected<void, std::string> TessarynTest::press_keys(const TopLevelWindow& window,
                                                          const std::vector<std::string>& keys) {
    // Without a window manager nobody gives the window the focus; typing needs it. The
    // compositor gives its newest window the keyboard by itself.
    std::vector<std::string> arguments;
    // Focus and keys go into one chain, so the keys follow only after the focus request.
    if (!m_compositor) {
        arguments = {"windowfocus", std::to_string(window.id)};
    }
    arguments.insert(arguments.end(), {"key", "--delay", "50"});
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return run_xdotool(std::move(arguments));
}

// The key goes down, xdotool sleeps, and the key comes up, all in one chain. The duration has to
// stay below the 30 s that run_xdotool allows, or the key would not be released by the chain.
std::expected<void, std::string> TessarynTest::hold_key(const TopLevelWindow& window,
                                                        const std::string& key,
                                                        std::chrono::milliseconds duration) {
    std::vector<std::string> arguments;
    if (!m_compositor) {
        arguments = {"windowfocus", std::to_string(window.id)};
    }
    char seconds[32];
    // xdotool's sleep takes seconds, so 1500 ms becomes "1.500". Three decimals keep whole
    // milliseconds.
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(duration.count()) / 1000);
    arguments.insert(arguments.end(), {"keydown", key, "sleep", seconds, "keyup", key});
    return run_xdotool(std::move(arguments));
}

// The name becomes the file name among the artifacts, so captures that should be kept apart need
// different names.
std::expected<Screenshot, std::string> TessarynTest::screenshot(std::string_view name) {
    const auto path = m_artifacts / (std::string(name) + ".png");
    return m_compositor ? m_compositor->screenshot(path) : Screenshot::take(display(), path);
}

// Takes a new screenshot on each pass and compares one pixel for exact equality, without
// tolerance. A failed capture ends the wait at once. At least one picture is taken, even with a
// timeout of zero.
std::expected<Screenshot, std::string> TessarynTest::wait_for_colour(
    const TopLevelWindow& window, int x, int y, Rgb colour, std::string_view name,
    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto shot = screenshot(name);
        if (!shot) {
            return shot;
        }
        // The point is relative to the window's content, while the picture covers the whole
        // display. A point outside the picture reads as black, so waiting for black there would
        // succeed.
        const Rgb seen = shot->pixel(window.x + x, window.y + y);
        if (seen == colour) {
            return shot;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected("the window shows " + describe(seen) + " instead of " +
                                   describe(colour) + " at (" + std::to_string(x) + ", " +
                                   std::to_string(y) + "); see " + shot->path().string());
        }
        std::this_thread::sleep_for(250ms);
    }
}

std::string TessarynTest::read_log() const {
    return read_file(log_path());
}

// Reads the whole log again on each poll, so a line written before the call also counts. The first
// matching line is returned, and a line still being written is not considered.
std::expected<std::string, std::string> TessarynTest::wait_for_log_line(
    std::string_view text, std::chrono::milliseconds timeout) {
    std::optional<std::string> found;
    const bool seen = wait_until(
        [&] {
            for (std::string& line : complete_lines(read_log())) {
                if (line.find(text) != std::string::npos) {
                    found = std::move(line);
                    return true;
                }
            }
            return false;
        },
        timeout);
    if (!seen) {
        return std::unexpected("no line containing \"" + std::string(text) + "\" in " +
                               log_path().string() + " within " + std::to_string(timeout.count()) +
                               " ms; it holds:\n" + tail(read_log()));
    }
    // wait_until returns true only after the lambda has filled `found`.
    return *found;
}

// Undoes the format of launcher_script: one inner list per call, in the order of the calls. A call
// without arguments gives an empty list, and a record that holds no complete line gives no calls.
std::vector<std::vector<std::string>> TessarynTest::launcher_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const std::string& line : complete_lines(read_file(launcher_record()))) {
        std::vector<std::string> arguments;
        for (std::size_t start = 0; start < line.size();) {
            // A NUL ends each argument, also the last one. For "a", NUL, "b", NUL the second
            // search ends at index 3, start becomes 4, which is the size, and the loop stops
            // without adding an empty argument.
            const auto end = line.find('\0', start);
            arguments.push_back(line.substr(start, end - start));
            start = end == std::string::npos ? line.size() : end + 1;
        }
        calls.push_back(std::move(arguments));
    }
    return calls;
}

// LD_PRELOAD makes the dynamic loader bring the hook library into the program, and also into child
// processes that inherit the variable. The second variable carries the path of the script.
Environment TessarynTest::page_hook_environment(const std::filesystem::path& script) {
    Environment environment = session_environment();
    environment.set("LD_PRELOAD", page_hook_library().string());
    environment.set("TESSARYN_E2E_PAGE_SCRIPT", script.string());
    return environment;
}

// `script` receives the URL for the report and returns the text of the script. The routes and the
// script file are in place before the program starts, so an early request or load already finds
// them. If no window appears, the program is ended on return.
std::expected<StartPageScriptRun, std::string> TessarynTest::start_script_on_start_page(
    std::string_view name, const std::function<std::string(const std::string&)>& script) {
    // wait_for_script_report builds the same path from the name, so both calls need the same name
    // and both lines must change together.
    const std::string report_path = "/" + std::string(name) + "-report";
    site().stall("/api/ping");
    site().serve(report_path, SiteResponse{204, "", "", {}});
    const std::filesystem::path script_file = artifacts() / (std::string(name) + ".js");
    auto written =
        write_file(script_file, script("https://" + test_hosts().site_app_host + report_path));
    if (!written) {
        return std::unexpected(written.error());
    }
    auto app = start_tessaryn(page_hook_environment(script_file));
    if (!app) {
        return std::unexpected(app.error());
    }
    auto window = wait_for_main_window(*app);
    if (!window) {
        return std::unexpected(window.error());
    }
    // The report is still empty here; wait_for_script_report fills it in.
    return StartPageScriptRun{std::move(*app), *window, {}};
}

std::expected<std::string, std::string> TessarynTest::wait_for_script_report(
    std::string_view name, StartPageScriptRun& run, std::chrono::milliseconds timeout) {
    const std::string report_path = "/" + std::string(name) + "-report";
    // Only a POST to the application's host at this path counts as the report. Other requests to
    // the site do not end the wait.
    auto posted = site().wait_for_request(
        request_to(test_hosts().site_app_host, report_path, "POST"), timeout);
    if (!posted) {
        // Adds the program's standard error, since a script that did not run or a page that failed
        // leaves its traces there.
        return std::unexpected(posted.error() + "\n" + run.app.read_stderr());
    }
    run.report = posted->body;
    return posted->body;
}

// Starts the program and waits for its report in one call. If the report does not come, the run is
// destroyed on return and the program ends with it.
std::expected<StartPageScriptRun, std::string> TessarynTest::run_script_on_start_page(
    std::string_view name, const std::function<std::string(const std::string&)>& script,
    std::chrono::milliseconds timeout) {
    auto run = start_script_on_start_page(name, script);
    if (!run) {
        return std::unexpected(run.error());
    }
    auto report = wait_for_script_report(name, *run, timeout);
    if (!report) {
        return std::unexpected(report.error());
    }
    // The run owns a Process, which can be moved but not copied.
    return std::move(*run);
}

// An empty result means either that the test was marked as skipped or that a failure was recorded,
// so the caller only has to return. On success the program is still running and belongs to the
// result.
std::optional<StartPageReport> TessarynTest::start_page_report(
    std::string_view name, const std::function<std::string(const std::string&)>& script,
    std::chrono::milliseconds timeout) {
    if (!page_hook_built()) {
        return std::nullopt;
    }
    auto run = run_script_on_start_page(name, script, timeout);
    if (!run) {
        ADD_FAILURE() << run.error();
        return std::nullopt;
    }
    // With exceptions turned off, malformed text gives a discarded value instead of a throw. That
    // value is not an object, so the check below catches bad JSON as well as a report of another
    // type.
    auto report = nlohmann::json::parse(run->report, nullptr, false);
    if (!report.is_object()) {
        ADD_FAILURE() << "the report is no JSON object: " << run->report;
        return std::nullopt;
    }
    return StartPageReport{std::move(run->app), std::move(run->window), std::move(report)};
}

// Marks the test as skipped when the library is absent, but that does not stop the calling test;
// the caller has to return when this gives false.
bool TessarynTest::page_hook_built() {
    const std::filesystem::path hook = page_hook_library();
    if (std::filesystem::exists(hook)) {
        return true;
    }
    // GTEST_SKIP returns from the function it is written in, so it stands in one of its own.
    [&hook] { GTEST_SKIP() << "the test-only hook library " << hook << " has not been built"; }();
    return false;
}

std::vector<pid_t> TessarynTest::web_processes(const Process& app) const {
    std::vector<pid_t> found;
    // descendants covers all levels, so a web process started through a sandbox helper is found as
    // well as a direct child.
    for (const pid_t pid : descendants(app.pid())) {
        // The kernel keeps 15 bytes of the name "WebKitWebProcess".
        if (command_name(pid).starts_with("WebKitWebProces")) {
            found.push_back(pid);
        }
    }
    return found;
}

// Yields 24 hexadecimal digits, 96 bits in all, so two tokens are very unlikely to be equal. The
// 16 digits divide the range of the random source evenly, so the remainder favours none of them.
std::string random_token() {
    std::random_device source;
    const std::string digits = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 24; ++i) {
        token += digits[source() % digits.size()];
    }
    return token;
}

}  // namespace tessaryn::e2e
