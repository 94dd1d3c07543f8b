// The Wayland lane: what matters to a player, proven on a Wayland compositor (Weston with its
// desktop shell, see harness/weston.h) as the other tests prove it on an X server. The program
// is told only of the compositor (WAYLAND_DISPLAY, no DISPLAY); everything seen of it comes from
// the compositor: its windows, their titles and places, and its screenshots. Clicks and keys
// reach the program through the compositor's seat, as a user's do.
//
// On Wayland GTK draws the window's title bar itself, with a close button at its right end: that
// button is the polite close here.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "harness/driven_site_test.h"

namespace tessaryn::e2e {
namespace {

constexpr Rgb site_colour{0x20, 0x80, 0xc0};   // Site::default_page_colour
constexpr Rgb brand_purple{0x5d, 0x00, 0xff};  // the start page's retry button

// The button's centre lies this far below the centre of the window on the start page.
constexpr int retry_button_below_centre = 82;

RequestMatcher site_request(std::string path) {
    return request_to(test_hosts().site_app_host, std::move(path));
}

// The site's page in its default colour, filling the window, that tells the site how large the
// page's viewport is in CSS pixels, and at which device pixel ratio.
SiteResponse page_that_reports_its_size() {
    return {200,
            "text/html; charset=utf-8",
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Game</title>"
            "<style>html,body{margin:0;height:100%;background:" +
                std::string(Site::default_page_colour) +
                "}</style></head><body><script>\n"
                "fetch('/report/size?' + innerWidth + 'x' + innerHeight + '@' + "
                "devicePixelRatio);\n"
                "</script></body></html>\n",
            {}};
}

// The smallest rectangle holding every pixel of `colour` in the screenshot.
std::optional<OutputArea> extent_of(const Screenshot& shot, const Rgb& colour) {
    int left = shot.width();
    int top = shot.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) == colour) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    return OutputArea{left, top, right - left + 1, bottom - top + 1};
}

// True when the web process runs directly below bubblewrap.
bool in_bubblewrap(pid_t web_process) {
    const auto parent = parent_of(web_process);
    return parent && command_name(*parent) == "bwrap";
}

class Wayland : public TessarynTest {
  protected:
    explicit Wayland(int output_scale = 1) : TessarynTest(DisplaySystem::Wayland, output_scale) {}

    // Starts the program and waits for its window, which the compositor shows under the title
    // "Tessaryn" and the program's process.
    void open_window() {
        auto started = start_tessaryn();
        ASSERT_TRUE(started) << started.error();
        m_app.emplace(std::move(*started));
        auto window = wait_for_main_window(*m_app);
        ASSERT_TRUE(window) << window.error();
        m_window = *window;
    }

    Process& app() { return *m_app; }
    const TopLevelWindow& window() const { return m_window; }

    std::expected<Screenshot, std::string> wait_for_colour_at_centre(const Rgb& colour,
                                                                     std::string_view name) {
        return wait_for_colour(m_window, m_window.width / 2, m_window.height / 2, colour, name,
                               site_timeout);
    }

  private:
    std::optional<Process> m_app;
    TopLevelWindow m_window;
};

// The inner size is given in logical pixels: on an output scaled by 2 it takes twice as many.
class WaylandAtScale : public Wayland, public ::testing::WithParamInterface<int> {
  protected:
    WaylandAtScale() : Wayland(GetParam()) {}
};

TEST_P(WaylandAtScale,
       StartPageLeadsToTheSiteInA1280By720WindowTitledTessarynThatClosesWithStatusZero) {
    const int scale = GetParam();
    site().serve("/", page_that_reports_its_size());
    ASSERT_NO_FATAL_FAILURE(open_window());

    auto shown = wait_for_colour_at_centre(site_colour, "site");
    ASSERT_TRUE(shown) << shown.error();
    const auto requests = site().requests();
    const auto ping = std::ranges::find_if(requests, site_request("/api/ping"));
    const auto page = std::ranges::find_if(requests, site_request("/"));
    ASSERT_NE(page, requests.end());
    EXPECT_LT(ping - requests.begin(), page - requests.begin())
        << "the site was loaded before the start page's probe";

    // The site fills the area below the title bar, 1280 x 720 logical pixels, and its page sees
    // a viewport of that many CSS pixels at the output's scale.
    EXPECT_EQ(extent_of(*shown, site_colour),
              (OutputArea{window().x, window().y, window().width, window().height}))
        << "see " << shown->path();
    EXPECT_EQ(window().width, 1280 * scale);
    EXPECT_EQ(window().height, 720 * scale);
    auto size = site().wait_for_request(site_request("/report/size"), site_timeout);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->target, "/report/size?1280x720@" + std::to_string(scale));

    const auto windows = top_level_windows();
    ASSERT_EQ(windows.size(), 1u) << "expected only the main window on the compositor";
    EXPECT_EQ(windows[0].title, "Tessaryn");
    EXPECT_EQ(windows[0].pid, app().pid());
    // The window names the desktop entry it belongs to (com.corvane.tessaryn.desktop, whose
    // icon and name the desktop then shows for it) by the compositor's own account.
    auto toplevels = compositor().toplevels();
    ASSERT_TRUE(toplevels) << toplevels.error();
    ASSERT_EQ(toplevels->size(), 1u);
    EXPECT_EQ(toplevels->front().app_id, std::string(config::identifier));

    // The update check's answer comes last of the start's records.
    auto logged = wait_for_log_line("güncelleme yok", site_timeout);
    EXPECT_TRUE(logged) << logged.error();
    EXPECT_EQ(read_log().find("][WARN] "), std::string::npos) << read_log();

    close_and_expect_clean_exit(window(), app());
    // GTK and the engine complain on standard error about what a desktop lacks here (a session
    // bus, an accessibility bus), but the compositor's seat they find.
    EXPECT_EQ(app().read_stderr().find("CRITICAL"), std::string::npos) << app().read_stderr();
}

INSTANTIATE_TEST_SUITE_P(Cases, WaylandAtScale, ::testing::Values(1, 2), [](const auto& row) {
    return row.param == 1 ? std::string("Unscaled") : "Scale" + std::to_string(row.param);
});

TEST_F(Wayland, UnreachableServiceShowsTheErrorBoxWhoseRetryButtonTakesAClick) {
    site().stop();
    ASSERT_NO_FATAL_FAILURE(open_window());
    const int button_x = window().width / 2;
    const int button_y = window().height / 2 + retry_button_below_centre;

    // Three failed attempts, then the error box with its retry button.
    auto failed =
        wait_for_colour(window(), button_x, button_y, brand_purple, "error-box", site_timeout);
    ASSERT_TRUE(failed) << failed.error();
    // The start page tries no more by itself: only the click brings the player to the site.
    auto restarted = site().start();
    ASSERT_TRUE(restarted) << restarted.error();
    auto clicked = click(window(), button_x, button_y);
    ASSERT_TRUE(clicked) << clicked.error();
    auto shown = wait_for_colour_at_centre(site_colour, "site");
    EXPECT_TRUE(shown) << shown.error();
    EXPECT_EQ(site().requests_matching(site_request("/api/ping")).size(), 1u);

    close_and_expect_clean_exit(window(), app());
}

TEST_F(Wayland, KilledWebProcessComesBackInTheSandboxAndTheStartPageLeadsBackToTheSite) {
    ASSERT_NO_FATAL_FAILURE(open_window());
    auto shown = wait_for_colour_at_centre(site_colour, "site");
    ASSERT_TRUE(shown) << shown.error();

    // The site was drawn with the web process in bubblewrap, on Wayland too.
    const auto before = web_processes(app());
    ASSERT_FALSE(before.empty()) << "no WebKitWebProcess below tessaryn";
    for (const pid_t pid : before) {
        EXPECT_TRUE(in_bubblewrap(pid)) << "web process " << pid << " runs outside bubblewrap";
        ASSERT_EQ(::kill(pid, SIGKILL), 0) << std::strerror(errno);
    }

    auto record = wait_for_log_line(
        "[WARN] sayfa süreci sona erdi, başlangıç sayfası yeniden açılıyor: çöktü", site_timeout);
    ASSERT_TRUE(record) << record.error();
    EXPECT_TRUE(wait_until([&] { return site().requests_matching(site_request("/")).size() == 2; },
                           site_timeout))
        << "the window did not go back to the site";
    EXPECT_EQ(site().requests_matching(site_request("/api/ping")).size(), 2u)
        << "the return starts with a new probe";
    auto back = wait_for_colour_at_centre(site_colour, "back");
    ASSERT_TRUE(back) << back.error();
    const auto after = web_processes(app());
    ASSERT_FALSE(after.empty());
    for (const pid_t pid : after) {
        EXPECT_TRUE(in_bubblewrap(pid)) << "web process " << pid << " runs outside bubblewrap";
    }

    close_and_expect_clean_exit(window(), app());
}

// The start page asks the window about itself and its monitors (the site's pages may not; see
// bridge_local_e2e_test.cpp) and posts the answers.
std::string window_queries_script(const std::string& report_url) {
    return R"js(
(async function (reportUrl) {
  if (location.protocol !== 'tessaryn:') { return; }
  const invoke = window.__TESSARYN_INTERNALS__.invoke;
  const r = {};
  for (const query of ['inner_size', 'outer_size', 'scale_factor', 'available_monitors',
                       'current_monitor', 'primary_monitor', 'is_focused', 'is_decorated']) {
    try { r[query] = await invoke('plugin:window|' + query); } catch (e) { r[query] = String(e); }
  }
  await fetch(reportUrl, { method: 'POST', body: JSON.stringify(r) });
})()js" + nlohmann::json(report_url).dump() +
           ");\n";
}

nlohmann::json size_json(int width, int height) {
    return {{"width", width}, {"height", height}};
}

// On Wayland a program is not told where its window is: positions are left out.
TEST_F(Wayland, WindowAndMonitorQueriesDescribeTheWindowAsTheCompositorShowsIt) {
    auto run = start_page_report("window-queries", window_queries_script);
    if (!run) {
        return;
    }
    const nlohmann::json& report = run->report;
    SCOPED_TRACE(report.dump(2));
    auto toplevels = compositor().toplevels();
    ASSERT_TRUE(toplevels) << toplevels.error();
    ASSERT_EQ(toplevels->size(), 1u);
    ASSERT_TRUE(toplevels->front().geometry);
    // The answers are in physical pixels, the compositor's in logical ones.
    const int scale = compositor().scale();
    const OutputArea geometry = scaled(*toplevels->front().geometry, scale);

    EXPECT_EQ(report["inner_size"], size_json(1280, 720));
    // The title bar and the content, without the shadow that GTK draws around them.
    EXPECT_EQ(report["outer_size"], size_json(geometry.width, geometry.height));
    EXPECT_EQ(report["scale_factor"], scale);
    const OutputArea area = scaled(compositor().output(), scale);
    const nlohmann::json output = {{"size", size_json(area.width, area.height)},
                                   {"position", {{"x", area.x}, {"y", area.y}}},
                                   {"scaleFactor", scale}};
    for (const char* query : {"current_monitor", "primary_monitor"}) {
        ASSERT_TRUE(report[query].is_object()) << query;
        for (const auto& [key, value] : output.items()) {
            EXPECT_EQ(report[query][key], value) << query << " " << key;
        }
    }
    ASSERT_EQ(report["available_monitors"].size(), 1u);
    EXPECT_EQ(report["available_monitors"][0], report["current_monitor"]);
    EXPECT_EQ(report["is_focused"], true);
    EXPECT_EQ(report["is_decorated"], true);

    site().release("/api/ping");
    close_and_expect_clean_exit(run->window, run->app);
}

class WaylandPage : public DrivenSiteTest {
  protected:
    WaylandPage() : DrivenSiteTest(DisplaySystem::Wayland) {}

    std::expected<SiteRequest, std::string> wait_for_report(std::string_view event) {
        const std::string target = "/report?event=" + std::string(event);
        return site().wait_for_request(
            [&](const SiteRequest& request) { return request.target == target; }, site_timeout);
    }
};

TEST_F(WaylandPage, KeysAndClicksReachThePageAndARefusedLinkGoesToTheLauncher) {
    const std::string away = "https://" + test_hosts().outside + "/away";
    site().serve(
        "/", driver_page("Game", "#406030",
                         "<a id=\"away\" class=\"block\" " + block_style(0) + " href=\"" + away +
                             "\" onauxclick=\"report('auxclick')\">away</a>\n"
                             "<script>addEventListener('keydown', "
                             "(event) => report('key-' + event.key));</script>\n"));
    ASSERT_NO_FATAL_FAILURE(open_window());
    const int link_x = block_left + block_width / 2;
    const int link_y = block_top(0) + block_height / 2;

    // The window has the keyboard.
    auto typed = press_keys(main_window(), {"k"});
    ASSERT_TRUE(typed) << typed.error();
    auto key = wait_for_report("key-k");
    EXPECT_TRUE(key) << key.error();

    // The link clicked: refused in the window, handed to the desktop's browser.
    auto clicked = click(main_window(), link_x, link_y);
    ASSERT_TRUE(clicked) << clicked.error();
    auto record = wait_for_log_line("gezinme engellendi, sistem tarayıcısına veriliyor: " + away,
                                    site_timeout);
    EXPECT_TRUE(record) << record.error();
    EXPECT_TRUE(wait_until([&] { return !launcher_calls().empty(); }, site_timeout));

    // A middle click on the link reaches the page and opens nothing. (At another point of the
    // link: xdotool's "mousemove --sync" to where the pointer already is waits 15 s for a move.)
    auto middle = click(main_window(), link_x + 20, link_y, {}, 2);
    ASSERT_TRUE(middle) << middle.error();
    auto auxclick = wait_for_report("auxclick");
    EXPECT_TRUE(auxclick) << auxclick.error();

    // The page that took the first command still takes them: the window never left it.
    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u);
    EXPECT_EQ(launcher_calls(), (std::vector<std::vector<std::string>>{{away}}));
    EXPECT_TRUE(site()
                    .requests_matching([](const SiteRequest& request) {
                        return request.host_name() != test_hosts().site_app_host;
                    })
                    .empty());
    close_window();
}

}  // namespace
}  // namespace tessaryn::e2e
