// The navigation policy in the real window: the site's own hosts load, outside web addresses are
// refused and handed to the desktop's launcher, other schemes are refused, and requests for new
// windows open nothing.
//
// The site's pages take their orders from the test: each page, once loaded, asks the site for
// its next command (see PageDriver), so every step is a real navigation started inside the page,
// and a page that still asks after a step shows that the window stayed where it was. Clicks that
// must count as the user's own (a page may open a window only from one) come from xdotool.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "config/config.h"
#include "harness/driven_site_test.h"

namespace tessaryn::e2e {
namespace {

constexpr std::string_view handed_out = "gezinme engellendi, sistem tarayıcısına veriliyor: ";
constexpr std::string_view not_handed_out = "gezinme engellendi (şema dışarı verilmez): ";

// Each step waits at most this long for its outcome; the window's first page may take longer.
constexpr std::chrono::milliseconds step_timeout = 20s;

// A place of the page that no block covers, where its background shows.
constexpr int background_x = 1000;
constexpr int background_y = 600;

// The records at WARN or ERROR of a log text, without their date and time:
// "[tessaryn_lib][WARN] message".
std::vector<std::string> warnings(std::string_view log) {
    std::vector<std::string> found;
    for (const std::string& line : complete_lines(log)) {
        if (line.find("][WARN] ") == std::string::npos &&
            line.find("][ERROR] ") == std::string::npos) {
            continue;
        }
        // Skip "[date][time]".
        const auto time_end = line.find(']', line.find(']') + 1);
        found.push_back(time_end == std::string::npos ? line : line.substr(time_end + 1));
    }
    return found;
}

std::string warning(std::string_view message, std::string_view url) {
    return "[tessaryn_lib][WARN] " + std::string(message) + std::string(url);
}

std::string https_url(std::string_view host, std::string_view rest = "/") {
    return "https://" + std::string(host) + std::string(rest);
}

class Navigation : public DrivenSiteTest {
  protected:
    // Waits until the log holds as many warnings and the stand-in launcher as many calls as
    // expected so far, then compares all of them: nothing more, nothing else.
    void expect_traces(const std::vector<std::string>& expected_warnings,
                       const std::vector<std::vector<std::string>>& expected_launches) {
        wait_until(
            [&] {
                return warnings(read_log()).size() >= expected_warnings.size() &&
                       launcher_calls().size() >= expected_launches.size();
            },
            step_timeout);
        EXPECT_EQ(warnings(read_log()), expected_warnings);
        EXPECT_EQ(launcher_calls(), expected_launches);
    }

    // Clicks block `row` of the page with the primary button, holding `keys`, as a user would.
    void click_block(int row, const std::vector<std::string>& keys = {}) {
        auto clicked =
            click(main_window(), block_left + 20, block_top(row) + block_height / 2, keys);
        ASSERT_TRUE(clicked) << clicked.error();
    }

    // Waits until the window shows `colour` where the page's background is seen.
    void expect_page_colour(std::string_view name, Rgb colour) {
        auto shown =
            wait_for_colour(main_window(), background_x, background_y, colour, name, step_timeout);
        EXPECT_TRUE(shown) << shown.error();
    }

    // Requests that reached the site for any host but the site application host.
    std::vector<SiteRequest> requests_elsewhere() {
        return site().requests_matching([](const SiteRequest& request) {
            return request.host_name() != test_hosts().site_app_host;
        });
    }
};

std::string describe_requests(const std::vector<SiteRequest>& requests) {
    std::string text;
    for (const SiteRequest& request : requests) {
        text +=
            "\n  " + request.method + " " + request.scheme + "://" + request.host + request.target;
    }
    return text;
}

TEST_F(Navigation, RefusedAddressesStayOutOfTheWindow) {
    const std::string outside = test_hosts().outside;
    const std::string framed = https_url(outside, "/framed");
    const std::string away = https_url(outside, "/away?from=site");
    const std::string mail = "mailto:someone@" + outside;
    const std::string data = "data:text/html,hello";
    // The outside address as the page writes it, and as the parser writes it.
    std::string capitals_written = "HTTPS://" + test_hosts().outside_www;
    std::ranges::transform(capitals_written, capitals_written.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string capitals = https_url(test_hosts().outside_www);
    const std::string trailing_dot = https_url(std::string(config::site_domain) + ".");
    constexpr std::string_view colour = "#3a7d44";
    // The links handed out are the player's clicks (blocks 0 to 2): unasked hand-offs have a
    // budget of their own, which the frame's two loads use.
    const auto block = [](int row) { return "class=\"block\" " + block_style(row); };
    site().serve("/",
                 driver_page("Refusals", colour,
                             "<iframe src=\"" + framed +
                                 "\" style=\"position:absolute;left:600px;top:0\"></iframe>\n" +
                                 link("away", away, block(0)) + link("mail", mail) +
                                 link("data", data) + link("capitals", capitals_written, block(1)) +
                                 link("trailing-dot", trailing_dot, block(2))));
    std::vector<std::string> expected_warnings;
    std::vector<std::vector<std::string>> expected_launches;

    ASSERT_NO_FATAL_FAILURE(open_window());
    // A frame on an outside host does not load; its address goes out once per page load.
    expected_warnings.push_back(warning(handed_out, framed));
    expected_launches.push_back({framed});
    expect_traces(expected_warnings, expected_launches);
    ASSERT_TRUE(driver().send("reload"));
    ASSERT_TRUE(driver().wait_for_pages(2, step_timeout));
    expected_warnings.push_back(warning(handed_out, framed));
    expected_launches.push_back({framed});
    expect_traces(expected_warnings, expected_launches);

    struct Step {
        const char* link;
        std::string recorded;  // the address in the record
        bool handed_out;
        int block = -1;  // the player's click on this block; -1: the page's script clicks
    };
    const Step steps[] = {
        {"away", away, true, 0},
        {"mail", mail, false},
        {"data", data, false},
        {"capitals", capitals, true, 1},
        {"trailing-dot", trailing_dot, true, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.link);
        if (step.block >= 0) {
            ASSERT_NO_FATAL_FAILURE(click_block(step.block));
        } else {
            ASSERT_TRUE(driver().send(std::string("click ") + step.link));
        }
        expected_warnings.push_back(
            warning(step.handed_out ? handed_out : not_handed_out, step.recorded));
        if (step.handed_out) {
            expected_launches.push_back({step.recorded});
        }
        expect_traces(expected_warnings, expected_launches);
    }

    // The page that took the first command after the reload still takes them.
    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 2u) << "the window left the site's page";
    expect_page_colour("refusals", Rgb{0x3a, 0x7d, 0x44});
    EXPECT_TRUE(requests_elsewhere().empty()) << describe_requests(requests_elsewhere());
    expect_traces(expected_warnings, expected_launches);
    close_window();
}

SiteResponse redirect_to(const std::string& location) {
    return {302, "text/plain; charset=utf-8", "", {{"Location", location}}};
}

// The site's server sends the window elsewhere: the navigation that the redirect starts is
// decided like any other, so the outside address is refused and handed out.
TEST_F(Navigation, ServerRedirectsToAnOutsideHostAreRefusedAndHandedOut) {
    const std::string framed = https_url(test_hosts().outside, "/framed");
    const std::string away = https_url(test_hosts().outside, "/away");
    site().serve("/frame", redirect_to(framed));
    site().serve("/leave", redirect_to(away));
    site().serve("/", driver_page("Redirects", "#506030",
                                  "<iframe src=\"/frame\"></iframe>\n" + link("leave", "/leave")));

    ASSERT_NO_FATAL_FAILURE(open_window());
    // In a frame, on the page's load.
    expect_traces({warning(handed_out, framed)}, {{framed}});
    // In the top frame, later.
    ASSERT_TRUE(driver().send("click leave"));
    expect_traces({warning(handed_out, framed), warning(handed_out, away)}, {{framed}, {away}});
    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u) << "the window left the site's page";
    expect_page_colour("redirects", Rgb{0x50, 0x60, 0x30});
    EXPECT_TRUE(requests_elsewhere().empty()) << describe_requests(requests_elsewhere());
    close_window();
}

TEST_F(Navigation, ServerRedirectOnTheFirstLoadOfTheSiteIsRefusedAndHandedOut) {
    const std::string elsewhere = https_url(test_hosts().outside, "/first");
    site().serve("/", redirect_to(elsewhere));
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto asked = site().wait_for_request(request_to(test_hosts().site_app_host, "/"), site_timeout);
    ASSERT_TRUE(asked) << asked.error();
    expect_traces({warning(handed_out, elsewhere)}, {{elsewhere}});
    EXPECT_TRUE(requests_elsewhere().empty()) << describe_requests(requests_elsewhere());
    close_and_expect_clean_exit(*window, *app);
}

TEST_F(Navigation, SiteLoadsOverPlainHttpAndOnAnotherPort) {
    const std::string& site_host = test_hosts().site_app_host;
    constexpr int other_port = 8443;
    auto listening = site().add_https_port(other_port);
    ASSERT_TRUE(listening) << listening.error();
    const std::string other_port_host = site_host + ":" + std::to_string(other_port);
    site().serve("/",
                 driver_page("Start", "#808080", link("plain", "http://" + site_host + "/plain")));
    site().serve("/plain", driver_page("Plain http", "#808080",
                                       link("other-port", https_url(other_port_host, "/port"))));
    site().serve("/port", driver_page("Other port", "#c04080", ""));

    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(driver().send("follow plain"));
    auto plain = driver().wait_for_pages(2, step_timeout);
    ASSERT_TRUE(plain) << plain.error() << "\nlog:\n" << read_log();
    auto plain_request = site().wait_for_request(request_to(site_host, "/plain"), step_timeout);
    ASSERT_TRUE(plain_request) << plain_request.error();
    EXPECT_EQ(plain_request->scheme, "http");
    EXPECT_EQ(plain_request->port, 80);

    ASSERT_TRUE(driver().send("follow other-port"));
    auto port = driver().wait_for_pages(3, step_timeout);
    ASSERT_TRUE(port) << port.error() << "\nlog:\n" << read_log();
    auto port_request = site().wait_for_request(request_to(site_host, "/port"), step_timeout);
    ASSERT_TRUE(port_request) << port_request.error();
    EXPECT_EQ(port_request->port, other_port);
    EXPECT_EQ(port_request->host, other_port_host);
    expect_page_colour("other-port", Rgb{0xc0, 0x40, 0x80});

    expect_traces({}, {});
    close_window();
}

TEST_F(Navigation, NewWindowRequestsOpenNothing) {
    const std::string outside = test_hosts().outside;
    site().serve("/report", SiteResponse{204, "", "", {}});
    site().serve(
        "/", driver_page(
                 "New windows", "#404080",
                 // A form aimed at a new window.
                 "<form target=\"_blank\" action=\"" + https_url(outside, "/form") +
                     "\" method=\"get\" onsubmit=\"report('form')\">"
                     "<input type=\"hidden\" name=\"q\" value=\"1\">"
                     "<button class=\"block\" " +
                     block_style(0) +
                     ">form</button></form>\n"
                     // A script opening a window.
                     "<button class=\"block\" " +
                     block_style(1) + " onclick=\"window.open('" + https_url(outside, "/opened") +
                     "'); report('window-open')\">window.open</button>\n"
                     // A link aimed at a new window, caught by the link-click script.
                     "<a class=\"block\" " +
                     block_style(2) + " target=\"_blank\" href=\"" + https_url(outside, "/blank") +
                     "\" onclick=\"report('blank-link')\">blank</a>\n"
                     // A link to the site itself, clicked with Ctrl: it does not open in the
                     // window either.
                     "<a class=\"block\" " +
                     block_style(3) +
                     " href=\"/ctrl-target\" onclick=\"report(event.ctrlKey ? 'ctrl-link' : "
                     "'plain-link')\">ctrl</a>\n"));

    ASSERT_NO_FATAL_FAILURE(open_window());
    struct Click {
        int row;
        std::vector<std::string> keys;
        const char* report;
    };
    const Click clicks[] = {
        {0, {}, "form"},
        {2, {}, "blank-link"},
        {3, {"ctrl"}, "ctrl-link"},
        {1, {}, "window-open"},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.report);
        ASSERT_NO_FATAL_FAILURE(click_block(click.row, click.keys));
        auto reported = site().wait_for_request(
            [&](const SiteRequest& request) {
                return request.path == "/report" &&
                       query_value(request.target, "event") == click.report;
            },
            step_timeout);
        ASSERT_TRUE(reported) << reported.error();
    }

    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u) << "the window left the site's page";
    EXPECT_EQ(x().top_level_windows().size(), 1u) << "expected only the main window";
    EXPECT_TRUE(requests_elsewhere().empty()) << describe_requests(requests_elsewhere());
    EXPECT_TRUE(
        site().requests_matching(request_to(test_hosts().site_app_host, "/ctrl-target")).empty());
    expect_traces({}, {});
    expect_page_colour("new-windows", Rgb{0x40, 0x40, 0x80});
    close_window();
}

// A page's script sending the window outside again and again, with no click of the player: the
// desktop's launcher is started for three unasked hand-offs in ten seconds (the embedded frame's
// among them), the burst gets one record, and the player's own click on a link still goes out.
TEST_F(Navigation, APageCannotFloodTheDesktopWithBrowserWindows) {
    const std::string outside = test_hosts().outside;
    const std::string framed = https_url(outside, "/framed");
    const std::string clicked = https_url(outside, "/clicked");
    constexpr int flood_size = 40;
    site().serve("/",
                 driver_page("Flood", "#2f5d62",
                             "<iframe src=\"" + framed + "\"></iframe>\n" +
                                 link("clicked", clicked, "class=\"block\" " + block_style(0)) +
                                 "<button id=\"flood\" onclick=\"flood()\">flood</button>\n"
                                 "<script>function flood() {\n"
                                 "  let i = 0;\n"
                                 "  const timer = setInterval(() => {\n"
                                 "    location.href = '" +
                                 https_url(outside, "/flood/") +
                                 "' + i;\n"
                                 "    i += 1;\n"
                                 "    if (i === " +
                                 std::to_string(flood_size) +
                                 ") { clearInterval(timer); setTimeout(() => "
                                 "report('flood-done'), 1000); }\n"
                                 "  }, 100);\n"
                                 "}</script>\n"));

    ASSERT_NO_FATAL_FAILURE(open_window());
    std::vector<std::string> expected_warnings = {warning(handed_out, framed)};
    std::vector<std::vector<std::string>> expected_launches = {{framed}};
    expect_traces(expected_warnings, expected_launches);

    // The script's click is no click of the player's.
    ASSERT_TRUE(driver().send("click flood"));
    auto done = wait_for_report("flood-done", step_timeout);
    ASSERT_TRUE(done) << done.error();
    for (const int i : {0, 1}) {
        const std::string flooded = https_url(outside, "/flood/" + std::to_string(i));
        expected_warnings.push_back(warning(handed_out, flooded));
        expected_launches.push_back({flooded});
    }
    expected_warnings.push_back(
        "[tessaryn_lib][WARN] tarayıcıya verme sınırı aşıldı, 10 saniyede oyuncunun istediği "
        "adresler en çok 4, istemediği adresler en çok 3 kez verilir; bu seri verilmiyor, ilki: " +
        https_url(outside, "/flood/2"));
    expect_traces(expected_warnings, expected_launches);

    ASSERT_NO_FATAL_FAILURE(click_block(0));
    expected_warnings.push_back(warning(handed_out, clicked));
    expected_launches.push_back({clicked});
    expect_traces(expected_warnings, expected_launches);

    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u) << "the window left the site's page";
    EXPECT_TRUE(requests_elsewhere().empty()) << describe_requests(requests_elsewhere());
    close_window();
}

// How the player sets off outside navigations, through the X server as a player does.
enum class PlayerAction { ClickFrames, HoldKey, PressKeys, ClickServiceFrame };

struct PlayerCase {
    const char* name;
    PlayerAction action;
    std::size_t launches;  // the desktop launcher's starts
};

void PrintTo(const PlayerCase& row, std::ostream* out) {
    *out << row.name;
}

class NavigationByThePlayer : public Navigation,
                              public ::testing::WithParamInterface<PlayerCase> {};

// A page's handlers turn the player's input into outside navigations, as many as they like: each
// press of the player grants one hand-off, the rest share the budget no player asked for, and no
// more than seven go out in ten seconds whatever the player presses.
TEST_P(NavigationByThePlayer, OnePressGrantsOneHandOff) {
    const std::string outside = test_hosts().outside;
    // The page: block 0 makes 40 outside frames on a click, the frame over block 1 (the site's
    // own) does the same inside it, and every press of the right arrow (its auto-repeat too)
    // sends the window outside.
    const std::string frames_script =
        "function makeFrames(doc, name) {\n"
        "  for (let i = 0; i < 40; ++i) {\n"
        "    const frame = doc.createElement('iframe');\n"
        "    frame.src = '" +
        https_url(outside, "/") +
        "' + name + '-' + i;\n"
        "    doc.body.appendChild(frame);\n"
        "  }\n"
        "}\n";
    site().serve("/inner", SiteResponse{200,
                                        "text/html; charset=utf-8",
                                        "<!DOCTYPE html><html><body style=\"margin:0;height:100vh;"
                                        "background:#805020\" onclick=\"makeFrames(document, "
                                        "'inner')\"><script>" +
                                            frames_script + "</script></body></html>",
                                        {}});
    site().serve(
        "/", driver_page("Player", "#304050",
                         "<div class=\"block\" " + block_style(0) +
                             " onclick=\"makeFrames(document, 'clicked')\">frames</div>\n"
                             "<iframe src=\"/inner\" style=\"position:absolute;border:0;left:" +
                             std::to_string(block_left) + "px;top:" + std::to_string(block_top(1)) +
                             "px;width:" + std::to_string(block_width) +
                             "px;height:" + std::to_string(block_height) +
                             "px\"></iframe>\n"
                             "<script>" +
                             frames_script +
                             "let presses = 0;\n"
                             "addEventListener('keydown', function (event) {\n"
                             "  if (event.key !== 'ArrowRight') { return; }\n"
                             "  presses += 1;\n"
                             "  location.href = '" +
                             https_url(outside, "/key-") +
                             "' + presses;\n"
                             "});\n"
                             "</script>\n"));
    ASSERT_NO_FATAL_FAILURE(open_window());
    // The inner frame has loaded when it draws its colour.
    auto inner = wait_for_colour(main_window(), block_left + 20, block_top(1) + 20,
                                 Rgb{0x80, 0x50, 0x20}, "inner-frame", step_timeout);
    ASSERT_TRUE(inner) << inner.error();

    switch (GetParam().action) {
        case PlayerAction::ClickFrames:
            ASSERT_NO_FATAL_FAILURE(click_block(0));
            break;
        case PlayerAction::HoldKey: {
            auto held = hold_key(main_window(), "Right", 5s);
            ASSERT_TRUE(held) << held.error();
            break;
        }
        case PlayerAction::PressKeys: {
            auto pressed = press_keys(main_window(), std::vector<std::string>(60, "Right"));
            ASSERT_TRUE(pressed) << pressed.error();
            break;
        }
        case PlayerAction::ClickServiceFrame:
            ASSERT_NO_FATAL_FAILURE(click_block(1));
            break;
    }
    const std::size_t launches = GetParam().launches;
    EXPECT_TRUE(wait_until([&] { return launcher_calls().size() >= launches; }, step_timeout))
        << launcher_calls().size() << " launches";
    ASSERT_TRUE(driver().send("stay"));
    EXPECT_EQ(driver().pages(), 1u) << "the window left the site's page";
    close_window();
    EXPECT_EQ(launcher_calls().size(), launches);
    for (const auto& call : launcher_calls()) {
        EXPECT_TRUE(call.size() == 1 && call[0].starts_with(https_url(outside, "/")))
            << call.front();
    }
    // The hand-offs' records, and the burst's: the first five written, the rest summed up.
    const std::vector<std::string> written = warnings(read_log());
    const std::size_t hand_off_records = std::ranges::count_if(written, [](const auto& line) {
        return line.starts_with(warning(handed_out, "")) ||
               line.starts_with("[tessaryn_lib][WARN] tarayıcıya verme sınırı aşıldı");
    });
    EXPECT_EQ(hand_off_records, std::min<std::size_t>(launches + 1, 5)) << read_log();
    const std::string summary =
        "sayfa kayıt sınırı aşıldı, yazılmayan kayıt sayısı (tarayıcıya verme): " +
        std::to_string(launches + 1 - 5);
    EXPECT_EQ(read_log().find(summary) != std::string::npos, launches + 1 > 5) << read_log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationByThePlayer,
    ::testing::Values(PlayerCase{"AClickThatMakesFortyOutsideFrames", PlayerAction::ClickFrames, 4},
                      PlayerCase{"AKeyHeldFiveSeconds", PlayerAction::HoldKey, 4},
                      PlayerCase{"SixtyArrowPresses", PlayerAction::PressKeys, 7},
                      PlayerCase{"AClickIntoAServiceFrameThatMakesFortyOutsideFrames",
                                 PlayerAction::ClickServiceFrame, 4}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::e2e
