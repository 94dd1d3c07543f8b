// A private Wayland compositor for the end-to-end tests: Weston with its desktop shell, drawing
// with its software renderer into one window in the top left corner of the test's private X
// server.
//
// The X server is only where input comes from. Weston makes a seat (pointer and keyboard) of it,
// so xdotool's clicks and keys on the X server reach the Wayland clients as a user's would:
// Weston's window sits at the X server's origin, so a point of the output in physical pixels is
// the same point of the X screen. Weston's
// headless backend needs no X server, but it has no seat at all, so nothing can be typed or
// clicked and no window ever has the keyboard; no desktop a player uses is like that (GTK even
// warns at start, in every GTK program, that the seat it asks for a keyboard does not exist).
//
// What a test reads comes from the compositor: its scene graph (each top-level window's title,
// process and window geometry) through Weston's debug protocol, and screenshots through
// weston-screenshooter.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "screenshot.h"

namespace tessaryn::e2e {

// A rectangle of the compositor's space: in logical pixels where it comes from the compositor,
// in physical pixels (logical times the output's scale) where it describes a screenshot.
struct OutputArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const OutputArea&) const = default;
};

// A top-level window as the compositor's scene graph shows it.
struct WaylandToplevel {
    std::string title;
    // The name the window gives itself for the desktop (xdg_toplevel's app id): the desktop
    // entry it belongs to. Empty when it gives none.
    std::string app_id;
    std::optional<pid_t> pid;
    OutputArea surface;  // the whole surface, the client's own shadow included
    // The window as a user sees it: the opaque part of the surface, which a GTK window with
    // its own title bar declares as its title bar and content together.
    std::optional<OutputArea> geometry;
};

// The top-level windows of a scene-graph text of Weston's debug protocol.
std::vector<WaylandToplevel> toplevels_in_scene_graph(std::string_view text);

// `area` in physical pixels, at `scale` physical pixels per logical one.
OutputArea scaled(const OutputArea& area, int scale);

// The content of a GTK window below its own title bar, read from a screenshot: the title bar is
// a light band at the top of the window's geometry, whose last row is a darker line. Nullopt
// while the window is not drawn yet.
std::optional<OutputArea> below_title_bar(const Screenshot& shot, const OutputArea& geometry);

class Weston {
  public:
    // Starts Weston on the X display `x_display`, its output `width` x `height` logical pixels
    // at `scale` physical pixels per logical one (its window on the X screen is as many physical
    // pixels large), its socket in `runtime_directory`; its configuration, log and screenshots'
    // work go to `directory`.
    static std::expected<Weston, std::string> start(const std::string& x_display,
                                                    const std::filesystem::path& runtime_directory,
                                                    const std::filesystem::path& directory,
                                                    int width, int height, int scale);

    Weston(Weston&&) noexcept = default;
    Weston& operator=(Weston&&) noexcept = default;
    ~Weston();

    // The value for WAYLAND_DISPLAY (a socket name in the runtime directory).
    const std::string& socket() const { return m_socket; }
    const std::filesystem::path& runtime_directory() const { return m_runtime_directory; }
    // The one output, at the origin of the compositor's space, in logical pixels.
    const OutputArea& output() const { return m_output; }
    int scale() const { return m_scale; }

    std::expected<std::vector<WaylandToplevel>, std::string> toplevels() const;
    // Saves the compositor's output to `path` (PNG).
    std::expected<Screenshot, std::string> screenshot(const std::filesystem::path& path) const;

  private:
    Weston(Process server, std::string socket, std::filesystem::path runtime_directory,
           std::filesystem::path directory, OutputArea output, int scale);
    // The environment of a Wayland client of this compositor.
    Environment client_environment() const;
    std::expected<std::string, std::string> scene_graph() const;

    Process m_server;
    std::string m_socket;
    std::filesystem::path m_runtime_directory;
    std::filesystem::path m_directory;
    OutputArea m_output;
    int m_scale = 1;
};

}  // namespace tessaryn::e2e
