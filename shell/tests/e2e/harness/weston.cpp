/*
 * Runs a nested Weston for the tests and reads its state back through command-line tools.
 * Weston::start writes the configuration, spawns the server, polls the scene graph until the
 * desktop background appears, and then walks the X pointer into the window so that input reaches
 * the seat. Afterwards toplevels() parses weston-debug's text into windows, and screenshot()
 * fetches a picture in which below_title_bar() can find a window's content. The scene graph is in
 * logical pixels and the picture in physical ones, so a rectangle must go through scaled() before
 * it is looked up in a picture. A tool that fails gives an error text, while some filesystem calls
 * here throw.
 */
#include "weston.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>

namespace tessaryn::e2e {

namespace {

using namespace std::chrono_literals;

// No lock screen, no animations (a window that zooms in would be measured mid-way), a plain
// background, and no on-screen keyboard.
constexpr std::string_view configuration = R"([core]
idle-time=0

[shell]
background-color=0xff303030
background-image=
panel-position=top
animation=none
close-animation=none
startup-animation=none
focus-animation=none

[input-method]
path=
)";

// "(19, 87) -> (1351, 896)" at the start of `text`: the corners, the second one past the area.
std::optional<OutputArea> corners(std::string_view text) {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // sscanf needs a terminated string, which a string_view into the middle of the graph is not,
    // hence the copy. Text after the fourth number is ignored, such as a closing bracket.
    if (std::sscanf(std::string(text).c_str(), "(%d, %d) -> (%d, %d)", &left, &top, &right,
                    &bottom) != 4) {
        return std::nullopt;
    }
    // The second corner is exclusive, so plain differences give the size: (19, 87) -> (1351, 896)
    // becomes x 19, y 87, width 1332, height 809.
    return OutputArea{left, top, right - left, bottom - top};
}

// The text after `marker` in `line`, or nullopt.
std::optional<std::string_view> after(std::string_view line, std::string_view marker) {
    const auto at = line.find(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(at + marker.size());
}

// "View 0 (role xdg_toplevel, PID 20768, surface ID 21, top-level window 'Tessaryn' of
// com.corvane.tessaryn, 0x55a0c6c42030):" gives its PID, title and app id.
WaylandToplevel describe_view(std::string_view line) {
    WaylandToplevel toplevel;
    if (auto pid = after(line, "PID ")) {
        int value = 0;
        // %d stops at the comma after the number. Without a positive number the pid stays empty.
        if (std::sscanf(std::string(*pid).c_str(), "%d", &value) == 1 && value > 0) {
            toplevel.pid = value;
        }
    }
    constexpr std::string_view title_marker = "top-level window '";
    if (auto title = after(line, title_marker)) {
        // Searching from the end keeps a title that contains an apostrophe whole: 'Player's game'
        // is not cut after "Player".
        const auto end = title->rfind('\'');
        // Without a closing quote the title stays empty, and the app id, which is found relative
        // to that quote, is not looked for.
        toplevel.title = std::string(title->substr(0, end == std::string_view::npos ? 0 : end));
        constexpr std::string_view app_id_marker = "' of ";
        if (end != std::string_view::npos && title->substr(end).starts_with(app_id_marker)) {
            const std::string_view rest = title->substr(end + app_id_marker.size());
            // Cuts off the address that ends the header. If there is none, rfind gives npos and
            // the whole rest is kept.
            toplevel.app_id = std::string(rest.substr(0, rest.rfind(", 0x")));
        }
    }
    return toplevel;
}

bool is_light(const Rgb& colour) {
    // The darkest channel decides, so a strong colour such as (255, 255, 0) does not count as
    // light.
    return std::min({colour.red, colour.green, colour.blue}) >= 0xa0;
}

bool is_darker_by(const Rgb& colour, const Rgb& than, int amount) {
    return colour.red + amount <= than.red && colour.green + amount <= than.green &&
           colour.blue + amount <= than.blue;
}

// The first row below the title bar's bottom line (as many rows thick as the output's scale) in
// one column, or nullopt.
std::optional<int> below_title_bar_line(const Screenshot& shot, int x, const OutputArea& geometry) {
    const int bottom = geometry.y + geometry.height;
    // A few rows down, out of the rounded corners.
    for (int y = geometry.y + 8; y < bottom; ++y) {
        // All rows from geometry.y + 7 down to the line must be light. A dark row first means that
        // this is no drawn title bar, and the search ends.
        const Rgb above = shot.pixel(x, y - 1);
        if (!is_light(above)) {
            return std::nullopt;
        }
        const Rgb line = shot.pixel(x, y);
        // The comparison is with the row directly above, so a gradient whose steps stay below 16
        // is passed over, while a sudden drop of 16 or more in all three channels is the line.
        if (is_darker_by(line, above, 16)) {
            // Skips the line's full thickness, two rows at scale 2 for example. If the same colour
            // runs to the bottom, the result is `bottom` and the content's height becomes 0.
            while (y < bottom && shot.pixel(x, y) == line) {
                ++y;
            }
            return y;
        }
    }
    return std::nullopt;
}

// Weston's seat moves its pointer by the X pointer's steps from where it entered Weston's
// window. A window mapped under the pointer does not always hear of the pointer's arrival, and
// then the seat ignores the pointer's moves: the X pointer leaves the window (the X screen is
// larger) and comes back.
std::expected<void, std::string> enter_pointer(const std::string& x_display, int width, int height,
                                               const std::filesystem::path& directory) {
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("DISPLAY", x_display);
    const auto log = directory / "xdotool.log";
    // The window sits at the X origin, so (width + 10, height + 10) is outside it and the second
    // move, to its centre, crosses the edge. --sync waits for the first move to happen before the
    // second is made. The X screen must be more than 10 pixels larger than the window both ways.
    auto status = run_to_end(
        {{"xdotool", "mousemove", "--sync", std::to_string(width + 10), std::to_string(height + 10),
          "mousemove", "--sync", std::to_string(width / 2), std::to_string(height / 2)},
         environment,
         log,
         log},
        30s);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!status->exited_with(0)) {
        return std::unexpected("xdotool ended with " + describe(*status) + ": " + read_file(log));
    }
    return {};
}

}  // namespace

// Reads line by line, keeping two facts between lines: whether the latest view header was a
// top-level window's, and whether its position has been read. Detail lines belong to the header
// before them.
std::vector<WaylandToplevel> toplevels_in_scene_graph(std::string_view text) {
    std::vector<WaylandToplevel> found;
    bool in_toplevel = false;
    bool positioned = false;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        // For a last line without a newline this lands past the end of the text, which ends the
        // loop.
        start = end + 1;

        if (line.find("View ") != std::string_view::npos && line.ends_with("):")) {
            // Another role switches the flag off, so the position of a panel or background cannot
            // overwrite the window found before it.
            in_toplevel = line.find("(role xdg_toplevel,") != std::string_view::npos;
            positioned = false;
            if (in_toplevel) {
                found.push_back(describe_view(line));
            }
            continue;
        }
        if (!in_toplevel) {
            continue;
        }
        // The first readable position after a header wins; later ones in the same view are
        // ignored.
        if (auto position = after(line, "position: "); position && !positioned) {
            if (auto area = corners(*position)) {
                found.back().surface = *area;
                positioned = true;
            }
        } else if (auto opaque = after(line, "[opaque: ")) {
            found.back().geometry = corners(*opaque);
        } else if (line.find("[fully opaque]") != std::string_view::npos) {
            // Copies the surface, so it relies on the position line having come earlier in the
            // view.
            found.back().geometry = found.back().surface;
        }
    }
    return found;
}

OutputArea scaled(const OutputArea& area, int scale) {
    return {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

std::optional<OutputArea> below_title_bar(const Screenshot& shot, const OutputArea& geometry) {
    // Two columns away from the centred title and the buttons on the right must agree.
    const auto top = below_title_bar_line(shot, geometry.x + 12, geometry);
    // Comparing optionals also covers a second column without a line: nullopt differs from any row
    // found in the first.
    if (!top || top != below_title_bar_line(shot, geometry.x + geometry.width / 4, geometry)) {
        return std::nullopt;
    }
    // The bottom edge stays put: with y 100, height 800 and content from row 147, the height is
    // 753 and the end is still 900.
    return OutputArea{geometry.x, *top, geometry.width, geometry.y + geometry.height - *top};
}

std::expected<Weston, std::string> Weston::start(const std::string& x_display,
                                                 const std::filesystem::path& runtime_directory,
                                                 const std::filesystem::path& directory, int width,
                                                 int height, int scale) {
    std::filesystem::create_directories(directory);
    const auto config = directory / "weston.ini";
    // Must be on disk before the spawn, because Weston reads it while starting.
    if (auto written = write_file(config, configuration); !written) {
        return std::unexpected(written.error());
    }
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("DISPLAY", x_display);
    environment.set("XDG_RUNTIME_DIR", runtime_directory.string());
    environment.set("HOME", directory.string());
    const std::string socket = "wayland-e2e";
    const auto log = directory / "weston.log";
    auto server =
        Process::spawn({{"weston", "--config=" + config.string(), "--backend=x11-backend.so",
                         "--use-pixman", "--socket=" + socket, "--width=" + std::to_string(width),
                         "--height=" + std::to_string(height), "--scale=" + std::to_string(scale),
                         // The debug protocol gives the scene graph and screenshots.
                         "--debug"},
                        environment,
                        log,
                        log});
    if (!server) {
        return std::unexpected(server.error());
    }
    // Built before Weston is ready because the polling needs scene_graph(), and so that the
    // destructor ends the server on the failure returns below.
    Weston weston(std::move(*server), socket, runtime_directory, directory,
                  OutputArea{0, 0, width, height}, scale);
    // Ready once the desktop shell has put up its background.
    std::string last;
    const bool ready = wait_until(
        [&] {
            // A server that has died will not become ready, so true here merely stops the wait
            // early. That is why running() is tested again afterwards.
            if (!weston.m_server.running()) {
                return true;
            }
            if (!std::filesystem::exists(runtime_directory / socket)) {
                return false;
            }
            auto graph = weston.scene_graph();
            // Keeps the latest graph or error for the failure message.
            last = graph ? *graph : graph.error();
            return graph && graph->find("background for output") != std::string::npos;
        },
        30s);
    if (!ready || !weston.m_server.running()) {
        return std::unexpected("Weston did not become ready; its log:\n" + read_file(log) +
                               "\nits scene graph:\n" + last);
    }
    // The X pointer moves in physical pixels, so the logical size is multiplied: 1280 x 720 at
    // scale 2 is a window of 2560 x 1440.
    if (auto entered = enter_pointer(x_display, width * scale, height * scale, directory);
        !entered) {
        return std::unexpected(entered.error());
    }
    return weston;
}

Weston::Weston(Process server, std::string socket, std::filesystem::path runtime_directory,
               std::filesystem::path directory, OutputArea output, int scale)
    : m_server(std::move(server)),
      m_socket(std::move(socket)),
      m_runtime_directory(std::move(runtime_directory)),
      m_directory(std::move(directory)),
      m_output(output),
      m_scale(scale) {}

// The body runs before the members are destroyed, so m_server can still be signalled. The wait is
// limited to five seconds and its outcome is dropped.
Weston::~Weston() {
    // Asked to end, Weston ends its clients' connections and removes its socket.
    m_server.send_signal(SIGTERM);
    (void)m_server.wait_for_exit(5s);
}

// A client finds the socket by joining WAYLAND_DISPLAY to XDG_RUNTIME_DIR, so both must match what
// start() gave Weston.
Environment Weston::client_environment() const {
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("XDG_RUNTIME_DIR", m_runtime_directory.string());
    environment.set("WAYLAND_DISPLAY", m_socket);
    return environment;
}

std::expected<std::string, std::string> Weston::scene_graph() const {
    const auto output = m_directory / "scene-graph.txt";
    const auto log = m_directory / "weston-debug.log";
    // Output and diagnostics go to separate files, so messages cannot mix into the text that is
    // parsed. The file names are fixed, so calls on one instance must not overlap.
    auto status =
        run_to_end({{"weston-debug", "scene-graph"}, client_environment(), output, log}, 10s);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!status->exited_with(0)) {
        return std::unexpected("weston-debug ended with " + describe(*status) + ": " +
                               read_file(log));
    }
    return read_file(output);
}

// Asks the compositor anew on each call. An empty vector means that no top-level window exists,
// which is not an error.
std::expected<std::vector<WaylandToplevel>, std::string> Weston::toplevels() const {
    auto graph = scene_graph();
    if (!graph) {
        return std::unexpected(graph.error());
    }
    return toplevels_in_scene_graph(*graph);
}

std::expected<Screenshot, std::string> Weston::screenshot(const std::filesystem::path& path) const {
    // weston-screenshooter writes wayland-screenshot-<date and time>.png into its working
    // directory, and takes no file name.
    const auto work = m_directory / "screenshooter";
    std::error_code ignored;
    // The search below takes whatever .png it finds, so a picture left from an earlier call has to
    // go first.
    std::filesystem::remove_all(work, ignored);
    std::filesystem::create_directories(work);
    // Lies beside the picture: start.png gets start.screenshooter.log.
    const auto log = std::filesystem::path(path).replace_extension(".screenshooter.log");
    // The directory is passed as $0 instead of being pasted into the command, so spaces or quotes
    // in it do no harm. A failed cd gives a non-zero status, and exec makes the tool's own status
    // the shell's.
    auto status =
        run_to_end({{"/bin/sh", "-c", "cd \"$0\" && exec weston-screenshooter", work.string()},
                    client_environment(),
                    log,
                    log},
                   60s);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!status->exited_with(0)) {
        return std::unexpected("weston-screenshooter ended with " + describe(*status) + ": " +
                               read_file(log));
    }
    for (const auto& entry : std::filesystem::directory_iterator(work)) {
        if (entry.path().extension() == ".png") {
            // rename does not copy between file systems and throws on failure, so `path` needs an
            // existing parent directory on the same file system as m_directory.
            std::filesystem::rename(entry.path(), path);
            // The log is removed once there is a picture; after a failure it stays for reading.
            std::filesystem::remove(log, ignored);
            return Screenshot::load(path);
        }
    }
    return std::unexpected("weston-screenshooter saved no picture: " + read_file(log));
}

}  // namespace tessaryn::e2e
