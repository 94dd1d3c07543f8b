// The web view's engine settings and the content security policy as a page meets them in the
// real window: WebGL and Web Audio are there, the page cache keeps a page for going back, the
// clipboard is closed to scripts without a user gesture, neither keys nor the context menu open
// the developer tools, the zoom keys do nothing, and the start page runs only its own inline script
// and style.
#include <nlohmann/json.hpp>

#include <string>

#include "config/config.h"
#include "harness/tessaryn_test.h"

namespace tessaryn::e2e {
namespace {

// The start page's script and style, looked at from a script the test adds to the page, and the
// engine's features that need no user gesture.
std::string start_page_script(const std::string& report_url) {
    return R"js(
(async function (reportUrl) {
  if (location.protocol === 'https:') { return; }
  const r = {};
  // Settled or not within three seconds: a clipboard prompt would never settle.
  async function outcome(start) {
    const late = new Promise(function (resolve) { setTimeout(resolve, 3000, 'no answer'); });
    const settled = (async function () {
      try { await start(); return 'allowed'; } catch (e) { return 'refused: ' + e.name; }
    })();
    return Promise.race([settled, late]);
  }

  const canvas = document.createElement('canvas');
  r.webgl = canvas.getContext('webgl') !== null;
  try {
    const audio = new AudioContext();
    r.audioContext = typeof audio.state === 'string' && audio.sampleRate > 0;
    audio.close();
  } catch (e) {
    r.audioContext = String(e);
  }

  r.clipboardApi = typeof navigator.clipboard === 'object';
  r.clipboardRead = await outcome(function () { return navigator.clipboard.readText(); });
  r.clipboardWrite = await outcome(function () { return navigator.clipboard.writeText('x'); });
  r.copyCommand = document.execCommand('copy');
  r.pasteCommand = document.execCommand('paste');

  // The page's own inline script (admitted by its digest) and style (admitted by its nonce).
  r.ownScript = typeof baglan === 'function';
  r.ownStyle = getComputedStyle(document.querySelector('.cubuk')).height;
  // Inline code added without nonce or digest.
  window.injectedScriptRan = false;
  const script = document.createElement('script');
  script.textContent = 'window.injectedScriptRan = true;';
  document.head.appendChild(script);
  r.injectedScript = window.injectedScriptRan;
  // The body's outline as the page has it, then after the injected style: the same when the style
  // is refused (what an outline-less body computes to is the engine's own affair).
  const outline = function () {
    const computed = getComputedStyle(document.body);
    return computed.outlineWidth + ' ' + computed.outlineStyle + ' ' + computed.outlineColor;
  };
  r.outlineBefore = outline();
  const style = document.createElement('style');
  style.textContent = 'body { outline: 7px solid rgb(1, 2, 3) !important; }';
  document.head.appendChild(style);
  r.injectedStyle = outline();
  window.injectedHandlerRan = false;
  const button = document.createElement('button');
  button.setAttribute('onclick', 'window.injectedHandlerRan = true;');
  document.body.appendChild(button);
  button.click();
  r.injectedHandler = window.injectedHandlerRan;

  await fetch(reportUrl, { method: 'POST', body: JSON.stringify(r) });
})()js" + nlohmann::json(report_url).dump() +
           ");\n";
}

class Engine : public TessarynTest {};

TEST_F(Engine, StartPageHasWebGlAndAudioNoClipboardAndOnlyItsOwnInlineCode) {
    auto run = start_page_report("engine", start_page_script);
    if (!run) {
        return;
    }
    const nlohmann::json& report = run->report;
    SCOPED_TRACE(report.dump(2));

    EXPECT_EQ(report["webgl"], true);
    EXPECT_EQ(report["audioContext"], true);
    // The asynchronous clipboard exists on this secure page but answers no script on its own.
    EXPECT_EQ(report["clipboardApi"], true);
    EXPECT_TRUE(report["clipboardRead"].get<std::string>().starts_with("refused"));
    EXPECT_TRUE(report["clipboardWrite"].get<std::string>().starts_with("refused"));
    EXPECT_EQ(report["copyCommand"], false);
    EXPECT_EQ(report["pasteCommand"], false);

    EXPECT_EQ(report["ownScript"], true);
    EXPECT_EQ(report["ownStyle"], "3px");
    EXPECT_EQ(report["injectedScript"], false);
    EXPECT_EQ(report["injectedStyle"], report["outlineBefore"]);
    EXPECT_EQ(report["injectedStyle"].get<std::string>().find("7px"), std::string::npos);
    EXPECT_EQ(report["injectedHandler"], false);

    site().release("/api/ping");
    close_and_expect_clean_exit(run->window, run->app);
}

// Site pages that tell the site how they were shown: GET /report?event=...
SiteResponse reporting_page(std::string_view colour, std::string_view script) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Page</title><style>"
        "html,body{margin:0;height:100%;background:";
    html += colour;
    html +=
        "}</style><script>function report(event) {"
        "fetch('/report?event=' + encodeURIComponent(event), { cache: 'no-store' }); }\n";
    html += script;
    html += "</script></head><body></body></html>\n";
    // Cacheable on purpose: a page answered with "no-store" is kept out of the page cache.
    return {200, "text/html; charset=utf-8", std::move(html), {}};
}

RequestMatcher report_of(std::string event) {
    return [event = std::move(event)](const SiteRequest& request) {
        return request.path == "/report" && request.target == "/report?event=" + event;
    };
}

TEST_F(Engine, GoingBackShowsThePageFromThePageCache) {
    site().serve("/report", SiteResponse{204, "", "", {}});
    // The first page goes on to the second once; the second goes back at once.
    site().serve("/", reporting_page("#604020", R"js(
addEventListener('pageshow', function (event) {
  report('pageshow-persisted-' + event.persisted);
  if (!event.persisted && sessionStorage.getItem('left') === null) {
    sessionStorage.setItem('left', '1');
    setTimeout(function () { location.href = '/second'; }, 500);
  }
});
)js"));
    site().serve("/second", reporting_page("#206040", R"js(
addEventListener('load', function () { setTimeout(function () { history.back(); }, 500); });
)js"));
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto first = site().wait_for_request(report_of("pageshow-persisted-false"), site_timeout);
    ASSERT_TRUE(first) << first.error();
    auto back = site().wait_for_request(report_of("pageshow-persisted-true"), site_timeout);
    EXPECT_TRUE(back) << back.error();
    EXPECT_EQ(site().requests_matching(request_to(test_hosts().site_app_host, "/")).size(), 1u)
        << "going back loaded the page again";

    close_and_expect_clean_exit(*window, *app);
}

TEST_F(Engine, DeveloperToolsCannotBeOpenedAndZoomKeysDoNotZoom) {
    site().serve("/report", SiteResponse{204, "", "", {}});
    // Each key that reaches the page reports the page's width in CSS pixels, which zooming in
    // would make smaller.
    site().serve("/", reporting_page("#305070", R"js(
addEventListener('keydown', function (event) {
  report(event.key + '-' + innerWidth + '-' + devicePixelRatio);
});
addEventListener('load', function () { report('loaded'); });
)js"));
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto loaded = site().wait_for_request(report_of("loaded"), site_timeout);
    ASSERT_TRUE(loaded) << loaded.error();
    const Rgb page{0x30, 0x50, 0x70};
    ASSERT_TRUE(wait_for_colour(*window, window->width / 2, window->height - 10, page, "before",
                                site_timeout));

    for (const char* keys : {"ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+shift+i", "F12"}) {
        SCOPED_TRACE(keys);
        auto pressed = press_keys(*window, {keys});
        ASSERT_TRUE(pressed) << pressed.error();
    }
    // A last key that the page hears after the others were dealt with.
    auto pressed = press_keys(*window, {"x"});
    ASSERT_TRUE(pressed) << pressed.error();
    auto last = site().wait_for_request(
        [](const SiteRequest& request) { return request.target.starts_with("/report?event=x-"); },
        site_timeout);
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(last->target, "/report?event=x-1280-1");

    // The context menu offers no "Inspect Element" after "Reload": choosing its last item with
    // the keyboard reloads the page instead of opening the inspector.
    site().forget_requests();
    auto menu = press_keys(*window, {"Menu"});
    ASSERT_TRUE(menu) << menu.error();
    ASSERT_TRUE(wait_until(
        [&] {
            auto shot = screenshot("context-menu");
            return shot && shot->pixel(window->x + 60, window->y + 10) != page;
        },
        site_timeout))
        << "no context menu in the window's corner";
    auto chosen = press_keys(*window, {"End", "Return"});
    ASSERT_TRUE(chosen) << chosen.error();
    auto reloaded = site().wait_for_request(report_of("loaded"), site_timeout);
    EXPECT_TRUE(reloaded) << reloaded.error() << "\nthe menu's last item did not reload the page";
    // No inspector window, and none docked into the main window's lower part either.
    EXPECT_EQ(x().top_level_windows().size(), 1u);
    auto after = wait_for_colour(*window, window->width / 2, window->height - 10, page,
                                 "after-keys", site_timeout);
    EXPECT_TRUE(after) << after.error();

    close_and_expect_clean_exit(*window, *app);
}

}  // namespace
}  // namespace tessaryn::e2e
