// A site served cross-origin isolated (Cross-Origin-Opener-Policy: same-origin with
// Cross-Origin-Embedder-Policy: require-corp), as every game built on threaded WebAssembly is.
// The engine moves such a page into a web process of its own on the way from the start page; the
// page must still be drawn whole in every launch. What such a page gets of shared memory between
// threads is shared_memory_e2e_test's.
#include <string>
#include <thread>

#include "harness/tessaryn_test.h"

namespace tessaryn::e2e {
namespace {

constexpr Rgb page_colour{0x2a, 0x6e, 0x3f};

using Headers = std::vector<std::pair<std::string, std::string>>;

const Headers isolation_headers = {
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Embedder-Policy", "require-corp"},
};

SiteResponse html_page(std::string html, bool isolated) {
    return {200, "text/html; charset=utf-8", std::move(html),
            isolated ? isolation_headers : Headers{}};
}

// Plenty of plain HTML in white on a coloured background, no canvas: what the engine paints as
// the page itself, not as a layer of its own. It reports its load two frames later.
SiteResponse text_page(bool isolated) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Text</title><style>"
        "html,body{margin:0;min-height:100%;background:#2a6e3f;color:#fff;"
        "font:16px/1.4 sans-serif}main{padding:16px 32px}</style></head><body><main>";
    for (int section = 1; section <= 12; ++section) {
        html += "<h2>Bölüm " + std::to_string(section) + "</h2><p>";
        for (int sentence = 0; sentence < 8; ++sentence) {
            html += "The quick brown fox jumps over the lazy dog, and the dog sleeps on. ";
        }
        html += "</p>";
    }
    html +=
        "</main><script>addEventListener('load', function () {"
        "requestAnimationFrame(function () { requestAnimationFrame(function () {"
        "fetch('/report?loaded', { cache: 'no-store' }); }); }); });</script></body></html>\n";
    return html_page(std::move(html), isolated);
}

// Points of the window's inner area in a grid, 40 pixels in from its edges.
std::vector<std::pair<int, int>> grid_points(const TopLevelWindow& window) {
    constexpr int columns = 16;
    constexpr int rows = 10;
    std::vector<std::pair<int, int>> points;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            points.emplace_back(40 + column * (window.width - 80) / (columns - 1),
                                40 + row * (window.height - 80) / (rows - 1));
        }
    }
    return points;
}

struct Coverage {
    int points = 0;
    int background = 0;  // the page's colour
    int black = 0;       // the start page, left on the screen
};

Coverage coverage_of(const Screenshot& shot, const TopLevelWindow& window) {
    Coverage seen;
    for (const auto& [x, y] : grid_points(window)) {
        const Rgb pixel = shot.pixel(window.x + x, window.y + y);
        ++seen.points;
        seen.background += pixel == page_colour ? 1 : 0;
        seen.black += pixel == Rgb{} ? 1 : 0;
    }
    return seen;
}

// Drawn whole: nothing black, and the background at half of the points at least (the rest is
// white text and its edges).
bool whole(const Coverage& seen) {
    return seen.black == 0 && seen.background * 2 >= seen.points;
}

class IsolatedSite : public TessarynTest {
  protected:
    void SetUp() override {
        TessarynTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            site().serve("/report", SiteResponse{204, "", "", {}});
        }
    }

    // Launches the program, waits for the site's page to report its load, then looks at the
    // window for a few seconds: the page must cover it whole. Drawn in part, a page used to stay
    // so for ten seconds or more, until the engine dropped its copy of the page's picture.
    void expect_drawn_whole_after_launch(const std::string& name) {
        SCOPED_TRACE(name);
        site().forget_requests();
        auto app = start_tessaryn();
        ASSERT_TRUE(app) << app.error();
        auto window = wait_for_main_window(*app);
        ASSERT_TRUE(window) << window.error();
        auto loaded = site().wait_for_request(
            [](const SiteRequest& request) { return request.target == "/report?loaded"; },
            site_timeout);
        ASSERT_TRUE(loaded) << loaded.error();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        Coverage seen;
        std::string shown;
        do {
            std::this_thread::sleep_for(500ms);
            auto shot = screenshot(name);
            ASSERT_TRUE(shot) << shot.error();
            seen = coverage_of(*shot, *window);
            shown = shot->path().string();
        } while (!whole(seen) && std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(whole(seen)) << "of " << seen.points << " points " << seen.black
                                 << " are black and " << seen.background
                                 << " show the page's background; see " << shown;
        close_and_expect_clean_exit(*window, *app);
    }
};

TEST_F(IsolatedSite, IsDrawnWholeInEveryLaunchLikeASiteWithoutIsolation) {
    // About half of the launches against an isolated site used to leave it drawn in part.
    site().serve("/", text_page(true));
    for (int launch = 1; launch <= 6; ++launch) {
        expect_drawn_whole_after_launch("isolated-" + std::to_string(launch));
    }
    site().serve("/", text_page(false));
    expect_drawn_whole_after_launch("not-isolated");
}

}  // namespace
}  // namespace tessaryn::e2e
