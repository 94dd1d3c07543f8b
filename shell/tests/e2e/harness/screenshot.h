// Screenshots of the whole display, kept as PNG files for people and sampled by the tests.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn::e2e {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

std::string describe(const Rgb& colour);  // "#5d00ff"
// "#5d00ff" → {0x5d, 0x00, 0xff}; nullopt for anything else.
std::optional<Rgb> hex_colour(std::string_view text);

class Screenshot {
  public:
    const std::filesystem::path& path() const { return m_path; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The colour at a point of the root window; points outside the image read as black.
    Rgb pixel(int x, int y) const;

    // Captures the root window of `display` with ImageMagick's import into `path` (PNG).
    static std::expected<Screenshot, std::string> take(const std::string& display,
                                                       const std::filesystem::path& path);
    static std::expected<Screenshot, std::string> load(const std::filesystem::path& path);

  private:
    std::filesystem::path m_path;
    int m_width = 0;
    int m_height = 0;
    std::vector<Rgb> m_pixels;  // row by row from the top
};

}  // namespace tessaryn::e2e
