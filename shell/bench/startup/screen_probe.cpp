#include "startup/screen_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tessaryn::bench {

namespace {

using namespace std::chrono_literals;

// The square around the screen's middle that is read, and the grid step inside it. The window
// fills the screen, the start page centres its emblem (56 px) and a site page is one colour.
constexpr int probe_size = 320;
constexpr int grid_step = 8;
constexpr auto poll_interval = 4ms;

Display* as_display(void* display) {
    return static_cast<Display*>(display);
}

}  // namespace

bool is_emblem_violet(Pixel pixel) {
    // #5d00ff at 75 % to 100 %: blue 191..255, green 0, red at 36 % of blue.
    const int red = pixel.red;
    const int blue = pixel.blue;
    return blue >= 170 && pixel.green <= 24 && red * 100 >= blue * 28 && red * 100 <= blue * 46;
}

ColourRule near_colour(Pixel wanted) {
    return [wanted](Pixel pixel) {
        constexpr int tolerance = 12;
        return std::abs(pixel.red - wanted.red) <= tolerance &&
               std::abs(pixel.green - wanted.green) <= tolerance &&
               std::abs(pixel.blue - wanted.blue) <= tolerance;
    };
}

void ScreenProbe::Closer::operator()(void* display) const {
    if (display != nullptr) {
        XCloseDisplay(as_display(display));
    }
}

std::expected<ScreenProbe, std::string> ScreenProbe::open(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) {
        return std::unexpected("cannot open the X display " + display_name);
    }
    const int screen = DefaultScreen(display);
    return ScreenProbe(display, DisplayWidth(display, screen), DisplayHeight(display, screen));
}

ScreenProbe::~ScreenProbe() = default;

bool ScreenProbe::shows(const ColourRule& rule) {
    Display* display = as_display(m_display.get());
    const int size_x = std::min(probe_size, m_width);
    const int size_y = std::min(probe_size, m_height);
    const int left = (m_width - size_x) / 2;
    const int top = (m_height - size_y) / 2;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(size_x),
                  static_cast<unsigned>(size_y), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    bool found = false;
    for (int y = grid_step / 2; y < size_y && !found; y += grid_step) {
        for (int x = grid_step / 2; x < size_x && !found; x += grid_step) {
            // A 24-bit TrueColor visual, as Xvfb's: 0x00RRGGBB.
            const unsigned long value = XGetPixel(image, x, y);
            found = rule(Pixel{static_cast<std::uint8_t>((value >> 16) & 0xff),
                               static_cast<std::uint8_t>((value >> 8) & 0xff),
                               static_cast<std::uint8_t>(value & 0xff)});
        }
    }
    XDestroyImage(image);
    return found;
}

std::optional<std::chrono::steady_clock::time_point> ScreenProbe::wait_for(
    const ColourRule& rule, std::chrono::milliseconds timeout,
    const std::function<bool()>& keep_waiting) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The frame is known to be on the screen once the look has returned; it came at most
        // one poll interval and one look earlier, the same for every program measured.
        if (shows(rule)) {
            return std::chrono::steady_clock::now();
        }
        if (!keep_waiting()) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return std::nullopt;
}

}  // namespace tessaryn::bench
