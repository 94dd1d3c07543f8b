/*
 * Turns a picture of an X display into pixels that a test can compare with expected colours.
 * Screenshot::take runs ImageMagick's import as a child process and hands the image file it wrote
 * to load, which decodes it with gdk-pixbuf and copies the colours into the packed array that
 * pixel reads. Failures of either step come back as text in the expected result.
 */
#include "screenshot.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <cstdio>

#include "process.h"

namespace tessaryn::e2e {

namespace {

using namespace std::chrono_literals;

// unique_ptr does not call its deleter for a null pointer, so neither deleter has to check for
// one.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

std::string describe(const Rgb& colour) {
    // "#5d00ff" takes seven characters and the closing NUL, which fills the eight bytes exactly.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

std::optional<Rgb> hex_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    std::uint8_t channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        // Skips the "#" and two digits per earlier channel: in "#5d00ff" channel 2 starts at
        // offset 5 and reads "ff".
        const char* first = text.data() + 1 + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, channels[i], 16);
        // from_chars stops without an error at the first character that is no digit, so "5g"
        // parses as 5; comparing the end turns it down.
        if (error != std::errc() || end != first + 2) {
            return std::nullopt;
        }
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

Rgb Screenshot::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return {};
    }
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                    static_cast<std::size_t>(x)];
}

std::expected<Screenshot, std::string> Screenshot::take(const std::string& display,
                                                        const std::filesystem::path& path) {
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("DISPLAY", display);
    const auto log = std::filesystem::path(path).replace_extension(".import.log");
    auto status = run_to_end(
        {{"import", "-display", display, "-window", "root", path.string()}, environment, log, log},
        60s);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!status->exited_with(0)) {
        return std::unexpected("import ended with " + describe(*status) + ": " + read_file(log));
    }
    // The log goes only after success; when import fails it stays beside the picture.
    std::filesystem::remove(log);
    return load(path);
}

std::expected<Screenshot, std::string> Screenshot::load(const std::filesystem::path& path) {
    GError* raw_error = nullptr;
    std::unique_ptr<GdkPixbuf, ObjectUnref> image(
        gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
    // gdk-pixbuf reports through a plain pointer, so ownership can be taken only after the call.
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (!image) {
        return std::unexpected("cannot read " + path.string() + ": " +
                               (error ? error->message : "unknown error"));
    }
    if (gdk_pixbuf_get_colorspace(image.get()) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(image.get()) != 8) {
        return std::unexpected(path.string() + " is not an 8-bit RGB image");
    }
    Screenshot shot;
    shot.m_path = path;
    shot.m_width = gdk_pixbuf_get_width(image.get());
    shot.m_height = gdk_pixbuf_get_height(image.get());
    const int stride = gdk_pixbuf_get_rowstride(image.get());
    const int channels = gdk_pixbuf_get_n_channels(image.get());
    const guchar* data = gdk_pixbuf_read_pixels(image.get());
    shot.m_pixels.reserve(static_cast<std::size_t>(shot.m_width) *
                          static_cast<std::size_t>(shot.m_height));
    for (int y = 0; y < shot.m_height; ++y) {
        // Rows may be padded at their end, so the step is the stride and not width times channels.
        const guchar* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < shot.m_width; ++x) {
            // A pixel has a fourth byte when the image carries alpha; the step counts it, the copy
            // drops it.
            const guchar* point = row + static_cast<std::ptrdiff_t>(x) * channels;
            shot.m_pixels.push_back({point[0], point[1], point[2]});
        }
    }
    return shot;
}

}  // namespace tessaryn::e2e
