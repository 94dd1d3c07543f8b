// The start page in the real window: its progress while it probes the service, leaving for the
// site for good, and, when the site cannot be reached, three attempts, the error box and a new
// series from the retry button.
//
// There is no OCR: the page is read from the screen by what its styles draw. The emblem box is
// the first lit run in the window's centre column, the bar (3 pixels high) the second; the bar's
// fill is counted in pixels of the fill colour, the retry button is the one area of that colour
// below the bar, and the status line is compared as a block of pixels with earlier sightings of
// the same text. States that last only two seconds are read with XGetImage, which takes
// milliseconds where a screenshot program takes seconds on a loaded machine; the snapshots are
// kept as PNG files among the test's artifacts.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "harness/tessaryn_test.h"
#include "support/print_to.h"

#include <atspi/atspi.h>

// Xlib last: its macros (None, Status, Success, ...) must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tessaryn::e2e {
namespace {

constexpr Rgb page_black{0x00, 0x00, 0x00};
constexpr Rgb brand_purple{0x5d, 0x00, 0xff};  // emblem box, bar fill and button

// A rectangle of the root window.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int centre_x() const { return x + width / 2; }
    int centre_y() const { return y + height / 2; }
};

// PNG (https://www.w3.org/TR/png-3/) of 8-bit RGB pixels, written without compression: the
// snapshots are few and small, and the writer stays a page long.
namespace png {

std::uint32_t crc32(std::string_view bytes) {
    // ISO 3309 CRC as PNG uses it (https://www.w3.org/TR/png-3/#5CRC-algorithm).
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            made[n] = c;
        }
        return made;
    }();
    std::uint32_t c = 0xffffffffu;
    for (const char byte : bytes) {
        c = table[(c ^ static_cast<std::uint8_t>(byte)) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

std::uint32_t adler32(std::string_view bytes) {
    // RFC 1950, section 8.2.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : bytes) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void append_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    // 1. length, 2. type, 3. data, 4. CRC over type and data.
    append_big_endian(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed += data;
    out += typed;
    append_big_endian(out, crc32(typed));
}

// A zlib stream (RFC 1950) of stored deflate blocks (RFC 1951, section 3.2.4).
std::string zlib_stored(std::string_view data) {
    std::string out = "\x78\x01";
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - offset, 65535);
        const bool last = offset + length == data.size();
        out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00
        for (const std::uint16_t field :
             {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(~length)}) {
            out += static_cast<char>(field & 0xff);
            out += static_cast<char>(field >> 8);
        }
        out.append(data.substr(offset, length));
        offset += length;
    } while (offset < data.size());
    append_big_endian(out, adler32(data));
    return out;
}

std::string encode(int width, int height, const std::vector<Rgb>& pixels) {
    std::string rows;
    rows.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        rows += '\0';  // filter type None
        for (int x = 0; x < width; ++x) {
            const Rgb& point = pixels[static_cast<std::size_t>(y * width + x)];
            rows += static_cast<char>(point.red);
            rows += static_cast<char>(point.green);
            rows += static_cast<char>(point.blue);
        }
    }
    std::string header;
    append_big_endian(header, static_cast<std::uint32_t>(width));
    append_big_endian(header, static_cast<std::uint32_t>(height));
    header += "\x08\x02";            // 8 bits per sample, colour type 2 (RGB)
    header += std::string(3, '\0');  // deflate, adaptive filtering, not interlaced

    std::string out = "\x89PNG\r\n\x1a\n";
    append_chunk(out, "IHDR", header);
    append_chunk(out, "IDAT", zlib_stored(rows));
    append_chunk(out, "IEND", {});
    return out;
}

}  // namespace png

// The pixels of one rectangle of the screen at one moment.
class ScreenArea {
  public:
    ScreenArea(Rect area, std::vector<Rgb> pixels) : m_area(area), m_pixels(std::move(pixels)) {}

    const Rect& area() const { return m_area; }
    // In root-window coordinates; points outside the area read as black.
    Rgb pixel(int x, int y) const {
        const int column = x - m_area.x;
        const int row = y - m_area.y;
        if (column < 0 || row < 0 || column >= m_area.width || row >= m_area.height) {
            return {};
        }
        return m_pixels[static_cast<std::size_t>(row * m_area.width + column)];
    }
    std::expected<void, std::string> save_png(const std::filesystem::path& path) const {
        return write_file(path, png::encode(m_area.width, m_area.height, m_pixels));
    }

  private:
    Rect m_area;
    std::vector<Rgb> m_pixels;
};

// Reads the screen of an X display directly.
class ScreenReader {
  public:
    static std::expected<ScreenReader, std::string> open(const std::string& display_name) {
        Display* display = XOpenDisplay(display_name.c_str());
        if (display == nullptr) {
            return std::unexpected("cannot open X display " + display_name);
        }
        return ScreenReader(display);
    }

    std::expected<ScreenArea, std::string> grab(const Rect& area) {
        Display* display = m_display.get();
        std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(
            display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
            static_cast<unsigned>(area.height), AllPlanes, ZPixmap));
        if (!image) {
            return std::unexpected("XGetImage failed");
        }
        const auto channel = [](unsigned long value, unsigned long mask) {
            const auto shifted = (value & mask) >> std::countr_zero(mask);
            const auto top = mask >> std::countr_zero(mask);
            return static_cast<std::uint8_t>(shifted * 255 / top);
        };
        std::vector<Rgb> pixels;
        pixels.reserve(static_cast<std::size_t>(area.width * area.height));
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) {
                const unsigned long value = XGetPixel(image.get(), x, y);
                pixels.push_back({channel(value, image->red_mask),
                                  channel(value, image->green_mask),
                                  channel(value, image->blue_mask)});
            }
        }
        return ScreenArea(area, std::move(pixels));
    }

  private:
    struct DisplayCloser {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    struct ImageDestroyer {
        void operator()(XImage* image) const { XDestroyImage(image); }
    };
    explicit ScreenReader(Display* display) : m_display(display) {}

    std::unique_ptr<Display, DisplayCloser> m_display;
};

bool is_lit(const Rgb& colour) {
    return std::max({colour.red, colour.green, colour.blue}) > 8;
}

int distance(const Rgb& a, const Rgb& b) {
    return std::max(
        {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// The brand colour at full strength, as the bar's fill and the button draw it (the fill's
// rounded ends blend a little with the track).
bool is_fill(const Rgb& colour) {
    return colour.green <= 16 && colour.blue >= 0xc0 && colour.red >= 0x40 && colour.red <= 0x70;
}

// The brand colour at an opacity between .7 and 1 over black: the emblem box pulses.
bool is_dimmed_brand(const Rgb& colour) {
    const double alpha = colour.blue / 255.0;
    const double expected_red = brand_purple.red * alpha;
    return alpha >= 0.7 && colour.green <= 10 && std::abs(colour.red - expected_red) <= 10;
}

// A stretch of rows or columns: [first, end).
struct Span {
    int first = 0;
    int end = 0;
    int length() const { return end - first; }
};

// What the start page shows, read from a ScreenArea around the window's centre.
struct StartPageView {
    Span emblem_box;
    Span bar;
    int bar_left = 0;
    int bar_right = 0;  // one past the last column
    int fill_pixels = 0;
    Rgb emblem_box_colour;
    std::optional<Rect> button;  // the retry button, when the error box is shown
    std::vector<Rgb> status_line;
    // Widths of the status text on the left and of the percentage on the right.
    int status_text_width = 0;
    int percentage_width = 0;

    int bar_width() const { return bar_right - bar_left; }
    bool bar_at(int percent) const {
        // One pixel of slack for the rounded ends.
        return std::abs(fill_pixels * 100 - percent * bar_width()) <= 100;
    }

    std::string describe() const {
        std::ostringstream text;
        text << "emblem box rows " << emblem_box.first << "-" << emblem_box.end << " colour "
             << e2e::describe(emblem_box_colour) << "; bar row " << bar.first << ", " << fill_pixels
             << " of " << bar_width() << " pixels filled; status text " << status_text_width
             << " pixels wide, percentage " << percentage_width << "; button ";
        if (button) {
            text << button->width << "x" << button->height << " at " << button->x << ","
                 << button->y;
        } else {
            text << "hidden";
        }
        return text.str();
    }
};

std::vector<Span> lit_runs_in_column(const ScreenArea& screen, int x) {
    std::vector<Span> runs;
    const Rect& area = screen.area();
    std::optional<int> top;
    for (int y = area.y; y <= area.y + area.height; ++y) {
        const bool lit = y < area.y + area.height && is_lit(screen.pixel(x, y));
        if (lit && !top) {
            top = y;
        } else if (!lit && top) {
            runs.push_back({*top, y});
            top.reset();
        }
    }
    return runs;
}

// Rows of the status line below the bar: the text sits 14 pixels below it and is 11 pixels
// high; the error box's paragraph begins more than 40 pixels below it.
constexpr int status_line_offset = 8;
constexpr int status_line_height = 26;

// Column spans of text in a block of rows `width` pixels wide; letters are a few pixels apart,
// the status text and the percentage a good part of the bar.
std::vector<Span> text_spans(const std::vector<Rgb>& block, int width) {
    constexpr int widest_gap_in_text = 12;
    std::vector<bool> inked(static_cast<std::size_t>(width), false);
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i].red > 40) {
            inked[i % static_cast<std::size_t>(width)] = true;
        }
    }
    std::vector<Span> spans;
    for (int x = 0; x < width; ++x) {
        if (!inked[static_cast<std::size_t>(x)]) {
            continue;
        }
        if (!spans.empty() && x - spans.back().end < widest_gap_in_text) {
            spans.back().end = x + 1;
        } else {
            spans.push_back({x, x + 1});
        }
    }
    return spans;
}

std::optional<StartPageView> read_start_page(const ScreenArea& screen, int centre_x) {
    const auto runs = lit_runs_in_column(screen, centre_x);
    if (runs.size() < 2 || runs[0].length() < 40 || runs[0].length() > 70 || runs[1].length() < 2 ||
        runs[1].length() > 4) {
        return std::nullopt;
    }
    StartPageView view;
    view.emblem_box = runs[0];
    view.bar = runs[1];
    // Between the box's edge and the emblem, which is 3/5 of the box wide.
    view.emblem_box_colour = screen.pixel(centre_x, view.emblem_box.first + 5);

    const int bar_y = view.bar.first + 1;
    view.bar_left = centre_x;
    while (is_lit(screen.pixel(view.bar_left - 1, bar_y))) {
        --view.bar_left;
    }
    view.bar_right = centre_x;
    while (is_lit(screen.pixel(view.bar_right, bar_y))) {
        ++view.bar_right;
    }
    for (int x = view.bar_left; x < view.bar_right; ++x) {
        view.fill_pixels += is_fill(screen.pixel(x, bar_y)) ? 1 : 0;
    }

    int left = view.bar_right;
    int right = view.bar_left;
    int top = screen.area().y + screen.area().height;
    int bottom = view.bar.end;
    for (int y = view.bar.end + 5; y < screen.area().y + screen.area().height; ++y) {
        for (int x = view.bar_left; x < view.bar_right; ++x) {
            if (distance(screen.pixel(x, y), brand_purple) <= 12) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    if (right - left >= 40 && bottom - top >= 20) {
        view.button = Rect{left, top, right - left, bottom - top};
    }

    const int status_top = view.bar.end + status_line_offset;
    for (int y = status_top; y < status_top + status_line_height; ++y) {
        for (int x = view.bar_left; x < view.bar_right; ++x) {
            view.status_line.push_back(screen.pixel(x, y));
        }
    }
    const auto texts = text_spans(view.status_line, view.bar_width());
    if (texts.size() >= 2) {
        view.status_text_width = texts.front().length();
        view.percentage_width = texts.back().length();
    }
    return view;
}

// A page of the site in the default colour that reports its history length, goes back, and
// reports once more a moment later if it is still there.
SiteResponse page_that_goes_back() {
    std::string body = colour_page("Test site", Site::default_page_colour).body;
    const std::string script =
        "<script>\n"
        "fetch(\"/report/history-length?\" + history.length).then(() => {\n"
        "  history.back();\n"
        "  setTimeout(() => fetch(\"/report/still-here\"), 1500);\n"
        "});\n"
        "</script>";
    body.insert(body.find("</body>"), script);
    return {200, "text/html; charset=utf-8", std::move(body), {}};
}

class StartPage : public TessarynTest {
  protected:
    void TearDown() override {
        // Before the display goes away: an X connection to a vanished server ends the program.
        m_screen.reset();
        m_app.reset();
        TessarynTest::TearDown();
    }

    // Starts the program and waits for its window.
    void open_window() { open_window(session_environment()); }
    void open_window(const Environment& environment) {
        auto started = start_tessaryn(environment);
        ASSERT_TRUE(started) << started.error();
        m_app.emplace(std::move(*started));
        auto window = wait_for_main_window(*m_app);
        ASSERT_TRUE(window) << window.error();
        m_main_window = *window;
        auto reader = ScreenReader::open(display());
        ASSERT_TRUE(reader) << reader.error();
        m_screen.emplace(std::move(*reader));
    }

    Rect window() const {
        return {m_main_window.x, m_main_window.y, m_main_window.width, m_main_window.height};
    }

    // The part of the window where the start page draws, error box included.
    Rect panel() const {
        constexpr int width = 480;
        constexpr int height = 400;
        const Rect whole = window();
        return {whole.centre_x() - width / 2, whole.centre_y() - height / 2, width, height};
    }

    std::expected<ScreenArea, std::string> grab(const Rect& area) { return m_screen->grab(area); }

    void save(const ScreenArea& screen, std::string_view name) {
        const auto saved = screen.save_png(artifacts() / (std::string(name) + ".png"));
        EXPECT_TRUE(saved) << saved.error();
    }

    // Waits until two readings of the panel, a tenth of a second apart, satisfy `wanted` and
    // agree on the bar and the status line, so that a frame in the middle of a change does not
    // count. The second reading is kept as <name>.png.
    std::expected<StartPageView, std::string> wait_for_steady_view(
        std::string_view name, const std::function<bool(const StartPageView&)>& wanted,
        std::chrono::milliseconds timeout = site_timeout) {
        std::optional<StartPageView> previous;
        std::optional<ScreenArea> last;
        std::string last_seen = "nothing readable";
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto screen = grab(panel());
            if (!screen) {
                return std::unexpected(screen.error());
            }
            auto view = read_start_page(*screen, window().centre_x());
            if (view && wanted(*view) && previous && wanted(*previous) &&
                previous->fill_pixels == view->fill_pixels &&
                previous->status_line == view->status_line) {
                save(*screen, name);
                return *view;
            }
            last_seen = view ? view->describe() : "no start page";
            previous = std::move(view);
            last.emplace(std::move(*screen));
            std::this_thread::sleep_for(100ms);
        }
        if (last) {
            save(*last, std::string(name) + "-not-seen");
        }
        return std::unexpected("the start page never showed \"" + std::string(name) +
                               "\"; last seen: " + last_seen);
    }

    // Keys typed into the window, as a player on the keyboard.
    std::expected<void, std::string> press(const std::string& key) {
        return press_keys(m_main_window, {key});
    }

    // A private session bus; the accessibility bus and its registry start on it when asked.
    struct SessionBus {
        Process daemon;
        std::string address;
    };
    std::expected<SessionBus, std::string> start_session_bus() {
        // In the runtime directory: a socket's path must stay short.
        const std::filesystem::path socket =
            std::filesystem::path(*session_environment().get("XDG_RUNTIME_DIR")) / "bus";
        Environment environment;
        environment.set("PATH", "/usr/bin:/bin");
        environment.set("HOME", home().string());
        auto daemon = Process::spawn({{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--address=unix:path=" + socket.string()},
                                      environment,
                                      artifacts() / "dbus.log",
                                      artifacts() / "dbus.log"});
        if (!daemon) {
            return std::unexpected(daemon.error());
        }
        if (!wait_until([&] { return std::filesystem::exists(socket); }, 10s)) {
            return std::unexpected("the session bus did not start: " +
                                   read_file(artifacts() / "dbus.log"));
        }
        return SessionBus{std::move(*daemon), "unix:path=" + socket.string()};
    }

    // A click at a point of the root window.
    std::expected<void, std::string> click_at(int x, int y) {
        return click(m_main_window, x - m_main_window.x, y - m_main_window.y);
    }

    // Waits until the centre of the window shows `colour`; the screenshot is kept as <name>.png.
    std::expected<Screenshot, std::string> wait_for_colour_at_centre(const Rgb& colour,
                                                                     std::string_view name) {
        return wait_for_colour(m_main_window, m_main_window.width / 2, m_main_window.height / 2,
                               colour, name, site_timeout);
    }

  private:
    std::optional<Process> m_app;
    std::optional<ScreenReader> m_screen;
    TopLevelWindow m_main_window;
};

// ---- The accessibility tree (AT-SPI) ---------------------------------------------------------

struct AccessibleNode {
    std::string role;  // AT-SPI's role name, e.g. "status bar"
    std::string name;
    std::string text;  // of the Text interface, when the node has one
};

std::string describe_nodes(const std::vector<AccessibleNode>& nodes) {
    std::string text;
    for (const AccessibleNode& node : nodes) {
        text += "  " + node.role + " \"" + node.name + "\" \"" + node.text + "\"\n";
    }
    return text;
}

std::string owned_text(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

void collect_nodes(AtspiAccessible* node, int depth, std::vector<AccessibleNode>& nodes) {
    constexpr int deepest = 80;
    constexpr std::size_t most = 5000;
    if (depth > deepest || nodes.size() >= most) {
        return;
    }
    AccessibleNode found;
    found.role = owned_text(atspi_accessible_get_role_name(node, nullptr));
    found.name = owned_text(atspi_accessible_get_name(node, nullptr));
    if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        const gint length = atspi_text_get_character_count(text, nullptr);
        found.text = owned_text(atspi_text_get_text(text, 0, length, nullptr));
        g_object_unref(text);
    }
    nodes.push_back(std::move(found));
    const gint children = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < children; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
            collect_nodes(child, depth + 1, nodes);
            g_object_unref(child);
        }
    }
}

// Every node of every application on the accessibility bus of the session bus at `address`
// (the test's own, so only the program's).
std::expected<std::vector<AccessibleNode>, std::string> accessible_nodes(
    const std::string& address) {
    static const bool initialised = [&] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return atspi_init() >= 0;
    }();
    if (!initialised) {
        return std::unexpected("AT-SPI could not be initialised");
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) {
        return std::unexpected("no AT-SPI desktop");
    }
    std::vector<AccessibleNode> nodes;
    collect_nodes(desktop, 0, nodes);
    g_object_unref(desktop);
    return nodes;
}

RequestMatcher site_request(std::string path) {
    return request_to(test_hosts().site_app_host, std::move(path));
}

// Position of the first request to `path` in the site's log, or -1.
long position_of(const std::vector<SiteRequest>& requests, std::string_view path) {
    const auto found = std::ranges::find_if(requests, [&](const SiteRequest& request) {
        return request.host_name() == test_hosts().site_app_host && request.path == path;
    });
    return found == requests.end() ? -1 : found - requests.begin();
}

const Rgb site_colour{0x20, 0x80, 0xc0};  // Site::default_page_colour

TEST_F(StartPage, ShowsItsProgressAndLeavesForTheSiteForGood) {
    // Held answers keep the two in-between states on the screen as long as the test needs.
    site().stall("/api/ping");
    site().stall("/");
    site().serve("/", page_that_goes_back());
    ASSERT_NO_FATAL_FAILURE(open_window());

    // The probe runs only if the page's inline script is admitted by its digest.
    auto probe = site().wait_for_request(site_request("/api/ping"), site_timeout);
    ASSERT_TRUE(probe) << probe.error();
    auto probing = wait_for_steady_view("probing", [](const StartPageView& view) {
        return view.bar_at(15) && !view.button && view.percentage_width > 0;
    });
    ASSERT_TRUE(probing) << probing.error();
    // The page's look comes from its one style element, admitted by its nonce: without it the
    // page would be drawn in the engine's default colours with no box and no bar.
    EXPECT_TRUE(is_dimmed_brand(probing->emblem_box_colour)) << probing->describe();
    EXPECT_EQ(probing->bar_width(), 240) << "the bar is 15rem wide";
    auto whole = grab(window());
    ASSERT_TRUE(whole) << whole.error();
    const Rect w = window();
    for (const auto& [x, y] : {std::pair{w.x + 5, w.y + 5},
                               {w.x + w.width - 6, w.y + 5},
                               {w.x + 5, w.y + w.height - 6},
                               {w.x + w.width - 6, w.y + w.height - 6},
                               {w.centre_x() - 200, w.centre_y()}}) {
        EXPECT_EQ(whole->pixel(x, y), page_black) << "at " << x << "," << y;
    }

    site().release("/api/ping");
    auto leaving = site().wait_for_request(site_request("/"), site_timeout);
    ASSERT_TRUE(leaving) << leaving.error();
    // While the site's page is held back, the start page stays on the screen at 100%, "Hazır":
    // one short word, "Hazır", and "%100", wider than "%15". The engine paints nothing more once
    // the page has left, so the frame kept must already show the bar full, not mid-slide.
    auto ready = wait_for_steady_view("ready", [&](const StartPageView& view) {
        return !view.button && view.status_text_width > 0 &&
               view.status_text_width * 4 < view.bar_width() &&
               view.percentage_width > probing->percentage_width;
    });
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_TRUE(ready->bar_at(100)) << ready->describe();

    site().release("/");
    auto history = site().wait_for_request(site_request("/report/history-length"), site_timeout);
    ASSERT_TRUE(history) << history.error();
    // The start page replaced its own history entry: the site's page is the only one.
    EXPECT_EQ(history->target, "/report/history-length?1");
    auto still_here = site().wait_for_request(site_request("/report/still-here"), site_timeout);
    ASSERT_TRUE(still_here) << still_here.error();
    auto on_site = wait_for_colour_at_centre(site_colour, "site");
    EXPECT_TRUE(on_site) << on_site.error();

    const auto requests = site().requests();
    EXPECT_LT(position_of(requests, "/api/ping"), position_of(requests, "/"));
    EXPECT_EQ(site().requests_matching(site_request("/api/ping")).size(), 1u)
        << "the start page probed again: it came back";
    EXPECT_EQ(site().requests_matching(site_request("/")).size(), 1u);
}

// Escapes that are not UTF-8 in the query: the start page is answered (the query takes no part),
// probes and moves on, as for any other address of the app-local origin.
TEST_F(StartPage, IsAnsweredForAQueryWithEscapesThatAreNotUtf8) {
    std::string body = colour_page("Test site", Site::default_page_colour).body;
    body.insert(body.find("</body>"),
                "<script>\n"
                "if (!sessionStorage.getItem('went')) {\n"
                "  sessionStorage.setItem('went', '1');\n"
                "  location.href = 'tessaryn://localhost/index.html?x=%e9&y=%ff%00';\n"
                "}\n"
                "</script>");
    site().serve("/", SiteResponse{200, "text/html; charset=utf-8", body, {}});
    ASSERT_NO_FATAL_FAILURE(open_window());

    EXPECT_TRUE(wait_until([&] { return site().requests_matching(site_request("/")).size() == 2; },
                           site_timeout))
        << "the start page did not come back and move on";
    EXPECT_EQ(site().requests_matching(site_request("/api/ping")).size(), 2u);
    auto on_site = wait_for_colour_at_centre(site_colour, "site");
    EXPECT_TRUE(on_site) << on_site.error();
}

struct HealthAnswerCase {
    const char* name;
    int status;
};

using test::PrintTo;

class StartPageHealthAnswer : public StartPage,
                              public ::testing::WithParamInterface<HealthAnswerCase> {};

// The probe cannot read the status of its "no-cors" answer: any answer means reachable.
TEST_P(StartPageHealthAnswer, StillMovesOnToTheSite) {
    site().serve(
        "/api/ping",
        SiteResponse{GetParam().status, "text/plain; charset=utf-8", "health check answer", {}});
    ASSERT_NO_FATAL_FAILURE(open_window());

    auto page = site().wait_for_request(site_request("/"), site_timeout);
    ASSERT_TRUE(page) << page.error();
    const auto requests = site().requests();
    EXPECT_NE(position_of(requests, "/api/ping"), -1);
    EXPECT_LT(position_of(requests, "/api/ping"), position_of(requests, "/"));
    auto on_site = wait_for_colour_at_centre(site_colour, "site");
    EXPECT_TRUE(on_site) << on_site.error();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartPageHealthAnswer,
                         ::testing::Values(HealthAnswerCase{"NotFound", 404},
                                           HealthAnswerCase{"ServerError", 500}),
                         [](const auto& row) { return std::string(row.param.name); });

// A server that accepts the probe and never answers: the page gives the attempt up by itself
// (after 8 seconds), counts it as a failure and tries again. One attempt shows it.
TEST_F(StartPage, ProbeThatIsNeverAnsweredIsAbandonedAndCountsAsAFailedAttempt) {
    site().stall("/api/ping");
    ASSERT_NO_FATAL_FAILURE(open_window());
    auto probe = site().wait_for_request(site_request("/api/ping"), site_timeout);
    ASSERT_TRUE(probe) << probe.error();

    auto retrying = wait_for_steady_view("retry-1-of-3", [](const StartPageView& view) {
        return view.bar_at(20) && !view.button && view.status_text_width > 0;
    });
    ASSERT_TRUE(retrying) << retrying.error();
    EXPECT_TRUE(
        wait_until([&] { return site().requests_matching(site_request("/api/ping")).size() >= 2; },
                   site_timeout))
        << "no second attempt after the first was abandoned";
    EXPECT_TRUE(site().requests_matching(site_request("/")).empty());
}

TEST_F(StartPage, UnreachableSiteGetsThreeAttemptsThenTheErrorBoxWhoseButtonStartsANewSeries) {
    site().stop();
    ASSERT_NO_FATAL_FAILURE(open_window());

    const auto retrying = [](const StartPageView& view) {
        return view.bar_at(20) && !view.button && view.status_text_width > 0;
    };
    // "Tekrar deneniyor… (1/3)", then the same line with "(2/3)": the bar stays at 20%, so the
    // second is told from the first by its text.
    auto first = wait_for_steady_view("retry-1-of-3", retrying);
    ASSERT_TRUE(first) << first.error();
    auto second = wait_for_steady_view("retry-2-of-3", [&](const StartPageView& view) {
        return retrying(view) && view.status_line != first->status_line;
    });
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->status_text_width, first->status_text_width) << "more changed than a digit";

    // "Bağlantı kurulamadı": the bar empty and the error box with its button.
    auto failed = wait_for_steady_view("failed", [](const StartPageView& view) {
        return view.bar_at(0) && view.button.has_value();
    });
    ASSERT_TRUE(failed) << failed.error();
    EXPECT_NE(failed->status_line, first->status_line);
    EXPECT_NE(failed->status_line, second->status_line);
    EXPECT_GE(failed->button->width, 80) << failed->describe();
    EXPECT_GE(failed->button->height, 28) << failed->describe();

    // "Tekrar dene" hides the error box and starts again at "(1/3)": the same status line,
    // pixel for pixel, as after the first failure.
    auto clicked = click_at(failed->button->centre_x(), failed->button->centre_y());
    ASSERT_TRUE(clicked) << clicked.error();
    auto again = wait_for_steady_view("retry-again-1-of-3", [&](const StartPageView& view) {
        return retrying(view) && view.status_line == first->status_line;
    });
    ASSERT_TRUE(again) << again.error();

    // With the site back, the next attempt of the new series reaches it and the window moves on.
    auto restarted = site().start();
    ASSERT_TRUE(restarted) << restarted.error();
    auto page = site().wait_for_request(site_request("/"), site_timeout);
    ASSERT_TRUE(page) << page.error();
    const auto requests = site().requests();
    EXPECT_LT(position_of(requests, "/api/ping"), position_of(requests, "/"));
    auto on_site = wait_for_colour_at_centre(site_colour, "site");
    EXPECT_TRUE(on_site) << on_site.error();
}

// A player on the keyboard alone: whenever the error box shows, the retry button has the focus,
// so Return or Space starts a new series, round after round (the focused button hidden by the
// retry lost the focus for good).
TEST_F(StartPage, KeyboardAloneRetriesInEveryRound) {
    site().stop();
    ASSERT_NO_FATAL_FAILURE(open_window());
    const auto failed = [](const StartPageView& view) {
        return view.bar_at(0) && view.button.has_value();
    };
    const auto retrying = [](const StartPageView& view) {
        return view.bar_at(20) && !view.button && view.status_text_width > 0;
    };
    for (const std::string key : {"Return", "space", "Return"}) {
        SCOPED_TRACE(key);
        auto box = wait_for_steady_view("failed-before-" + key, failed);
        ASSERT_TRUE(box) << box.error();
        auto pressed = press(key);
        ASSERT_TRUE(pressed) << pressed.error();
        auto again = wait_for_steady_view("retrying-after-" + key, retrying, 10s);
        ASSERT_TRUE(again) << again.error();
    }
}

// The start page as assistive technology sees it (AT-SPI, over a session bus of the test's own):
// the status line is a status bar, a live region that announces its changes, with its text.
TEST_F(StartPage, StatusLineIsAStatusInTheAccessibilityTree) {
    auto bus = start_session_bus();
    ASSERT_TRUE(bus) << bus.error();
    site().stall("/api/ping");
    Environment environment = session_environment();
    environment.unset("NO_AT_BRIDGE");
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus->address);
    ASSERT_NO_FATAL_FAILURE(open_window(environment));
    auto probe = site().wait_for_request(site_request("/api/ping"), site_timeout);
    ASSERT_TRUE(probe) << probe.error();

    std::vector<AccessibleNode> found;
    std::string seen;
    const bool shown = wait_until(
        [&] {
            auto nodes = accessible_nodes(bus->address);
            if (!nodes) {
                seen = nodes.error();
                return false;
            }
            seen = describe_nodes(*nodes);
            found.clear();
            std::ranges::copy_if(*nodes, std::back_inserter(found), [](const AccessibleNode& node) {
                return node.role == "status bar";
            });
            return !found.empty();
        },
        site_timeout);
    ASSERT_TRUE(shown) << "no status bar in the tree:\n" << seen;
    ASSERT_EQ(found.size(), 1u) << seen;
    EXPECT_TRUE(found[0].text == "Sunucuya bağlanılıyor…" ||
                found[0].text.starts_with("Tekrar deneniyor… ("))
        << "the status bar says \"" << found[0].text << "\"";
    site().release("/api/ping");
}

}  // namespace
}  // namespace tessaryn::e2e
