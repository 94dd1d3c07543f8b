// Watches the screen of an X display from outside, as a user's eye would: a coarse grid of
// pixels in the middle of the screen, read with XGetImage, checked for a colour.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaryn::bench {

struct Pixel {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

using ColourRule = std::function<bool(Pixel)>;

// The emblem's violet (#5d00ff) as the start page paints it: its pulse dims it to 75 % over the
// black page, so the rule keeps the hue and accepts the brightness range.
bool is_emblem_violet(Pixel pixel);
// A flat colour, within a few steps per channel (scaling and dithering).
ColourRule near_colour(Pixel wanted);

class ScreenProbe {
  public:
    static std::expected<ScreenProbe, std::string> open(const std::string& display_name);

    ScreenProbe(ScreenProbe&&) noexcept = default;
    ScreenProbe& operator=(ScreenProbe&&) noexcept = default;
    ~ScreenProbe();

    // True when some grid point of the middle of the screen satisfies `rule`.
    bool shows(const ColourRule& rule);

    // Polls every few milliseconds until the screen shows `rule`; the moment it was first seen.
    std::optional<std::chrono::steady_clock::time_point> wait_for(
        const ColourRule& rule, std::chrono::milliseconds timeout,
        const std::function<bool()>& keep_waiting);

  private:
    struct Closer {
        void operator()(void* display) const;
    };
    ScreenProbe(void* display, int width, int height)
        : m_display(display), m_width(width), m_height(height) {}

    std::unique_ptr<void, Closer> m_display;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace tessaryn::bench
