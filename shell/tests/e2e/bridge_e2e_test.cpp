// The page bridge as a page of the web site meets it in the real window: the bridge's globals
// are there, every native command is refused, requests that do not come from the page scripts
// get nothing, and frames receive none of the scripts.
//
// The site's page runs its checks itself and posts what it saw to the site as one JSON report.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "harness/tessaryn_test.h"

namespace tessaryn::e2e {
namespace {

// The test counts this text in the program's stderr by substring, so whatever stands before or
// after it on a line does not matter. The wording has to match the program's own message exactly,
// or the count falls to zero.
constexpr std::string_view dropped_line =
    "ipc: a command request with a wrong invoke key was dropped";

// Runs in the site's top page. `frameReport` is what the frame posts up to it.
constexpr std::string_view site_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title></head>
<body style="margin:0; background:#30a050">
<a id="blank" target="_blank" href="https://outside.test/blank">blank</a>
<a id="plain" href="https://outside.test/plain">plain</a>
<iframe src="/frame" width="100" height="50"></iframe>
<script>
const frameReport = new Promise(function (resolve) {
  window.addEventListener('message', function (event) { resolve(event.data); });
});
(async function () {
  const nativeFetch = window.fetch;
  const sent = [];
  window.fetch = function (url, init) {
    if (String(url).startsWith('ipc:')) {
      sent.push({ url: String(url), contentType: init.headers.get('Content-Type'),
                  bodyIsBuffer: init.body instanceof ArrayBuffer });
    }
    return nativeFetch.apply(this, arguments);
  };
  async function outcome(promise) {
    try { return { ok: await promise }; } catch (e) { return { error: String(e) }; }
  }
  const invoke = window.__TESSARYN_INTERNALS__.invoke;
  const r = {};
  r.ipcFrozen = Object.isFrozen(window.ipc);
  r.apiMembers = Object.keys(window.__TESSARYN__);
  r.present = window.__TESSARYN_PRESENT__;
  r.osFamily = window.__TESSARYN__.os.family();
  r.title = await outcome(invoke('plugin:window|title'));
  r.hostname = await outcome(invoke('plugin:os|hostname'));
  r.appCommand = await outcome(invoke('frobnicate'));
  r.buffer = await outcome(invoke('frobnicate', new Uint8Array([1, 2, 3]).buffer));
  r.bufferRequest = sent[sent.length - 1];

  const get = await nativeFetch('ipc://localhost/plugin%3Awindow%7Ctitle');
  r.get = { status: get.status, text: await get.text() };

  r.permission = Notification.permission;
  try { Notification.permission = 'granted'; r.setPermission = 'no error'; }
  catch (e) { r.setPermission = e.message; }
  r.permissionAfter = Notification.permission;
  try { new Notification('hello', { body: 'shown?' }); r.notification = 'constructed'; }
  catch (e) { r.notification = String(e); }
  r.requestPermission = await outcome(Notification.requestPermission());

  // Link clicks that would open a new window become a refused opener request.
  const before = sent.length;
  document.getElementById('blank').dispatchEvent(
    new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
  document.getElementById('plain').dispatchEvent(
    new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ctrlKey: true }));
  r.openerRequests = sent.slice(before).map(function (s) { return s.url; });

  // A request made without the page scripts' invoke key is never answered.
  const wrongKey = nativeFetch('ipc://localhost/frobnicate', {
    method: 'POST', body: '{}',
    headers: { 'Content-Type': 'application/json', 'Tessaryn-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA',
               'Tessaryn-Callback': '1', 'Tessaryn-Error': '2' } });
  r.wrongKey = await Promise.race([
    wrongKey.then(function () { return 'answered'; }, function () { return 'failed'; }),
    new Promise(function (resolve) { setTimeout(function () { resolve('pending'); }, 3000); })]);

  r.frame = await frameReport;
  await nativeFetch('/report', { method: 'POST', body: JSON.stringify(r) });
})();
</script>
</body></html>
)html";

// Runs in a frame of the site's page: what of the bridge it sees, and a message posted straight
// to the native handler, which it can reach but for which it has no key.
constexpr std::string_view frame_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
const seen = {
  ipc: typeof window.ipc,
  present: typeof window.__TESSARYN_PRESENT__,
  internals: typeof window.__TESSARYN_INTERNALS__,
  api: typeof window.__TESSARYN__,
  os: typeof window.__TESSARYN_OS__,
  handler: typeof handler,
};
if (handler) {
  handler.postMessage(JSON.stringify({ cmd: 'plugin:window|title', callback: 1, error: 2,
                                       payload: {}, invokeKey: 'guessed' }));
}
parent.postMessage(seen, '*');
</script></body></html>
)html";

class Bridge : public TessarynTest {};

// The page does the probing and this body only compares: it serves the pages, starts the program,
// waits for the one JSON report, checks it field by field, then closes the program and reads what
// it left on stderr and in the log.
TEST_F(Bridge, SitePagesAreRefusedEverythingAndFramesGetNothing) {
    // The pages are registered before the program starts, since it may ask for them as soon as it
    // runs. The paths must match those written in the page: "/frame" is the iframe's src and
    // "/report" the address it posts to.
    site().serve("/", SiteResponse{200, "text/html; charset=utf-8", std::string(site_page), {}});
    site().serve("/frame",
                 SiteResponse{200, "text/html; charset=utf-8", std::string(frame_page), {}});
    site().serve("/report", SiteResponse{204, "", "", {}});

    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    // The report is the last thing the page's script sends. It comes after the three-second race
    // over the wrong key and after the frame's message, so site_timeout has to cover both. A frame
    // that never posts, or an exception outside outcome(), means no report at all, and the test
    // ends here.
    auto posted = site().wait_for_request(request_to(test_hosts().site_app_host, "/report", "POST"),
                                          site_timeout);
    ASSERT_TRUE(posted) << posted.error();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object.
    // The next assertion then fails and prints the raw body.
    const auto report = nlohmann::json::parse(posted->body, nullptr, false);
    ASSERT_TRUE(report.is_object()) << posted->body;
    // The report is const, and nlohmann's const operator[] needs the key to exist, so a name
    // looked up below must be one the page has set on its result object.
    SCOPED_TRACE(report.dump(2));

    EXPECT_EQ(report["ipcFrozen"], true);
    EXPECT_EQ(report["present"], true);
    // Arrays compare in order, and Object.keys gives the names in the order they were added. A new
    // API member therefore has to be listed here at its own position.
    EXPECT_EQ(report["apiMembers"],
              nlohmann::json({"app", "core", "dpi", "event", "image", "menu", "mocks", "path",
                              "tray", "webview", "webviewWindow", "window", "log", "notification",
                              "opener", "os", "store", "updater"}));
    EXPECT_EQ(report["osFamily"], "unix");

    // outcome() stores a resolved call under "ok" and a rejected one under "error", so comparing
    // the whole object also rules out a result. String(e) would put "Error: " before the message
    // of a plain Error object, so the match also shows that the call rejects with the bare text.
    EXPECT_EQ(report["title"],
              nlohmann::json({{"error", "Command plugin:window|title not allowed by ACL"}}));
    EXPECT_EQ(report["hostname"],
              nlohmann::json({{"error", "Command plugin:os|hostname not allowed by ACL"}}));
    // A name that belongs to no command gets a different message from a known but refused one, and
    // sending a binary payload does not change that.
    EXPECT_EQ(report["appCommand"], nlohmann::json({{"error", "Command frobnicate not found"}}));
    EXPECT_EQ(report["buffer"], nlohmann::json({{"error", "Command frobnicate not found"}}));
    // The page's fetch wrapper notes each "ipc:" request passed to window.fetch. The buffer call
    // is awaited and the last entry read straight after it, so this entry is the one that carried
    // the three bytes.
    EXPECT_EQ(report["bufferRequest"]["contentType"], "application/octet-stream");
    EXPECT_EQ(report["bufferRequest"]["bodyIsBuffer"], true);
    // This GET carries no invoke key and is still answered, unlike the POST with a wrong key
    // further down.
    EXPECT_EQ(report["get"],
              nlohmann::json({{"status", 405}, {"text", "only POST and OPTIONS are allowed"}}));

    EXPECT_EQ(report["permission"], "default");
    // The page records "no error" if the assignment passes silently, so this checks that it
    // throws. The permission is read again afterwards to show that the value stayed the same.
    EXPECT_EQ(report["setPermission"], "Readonly property");
    EXPECT_EQ(report["permissionAfter"], "default");
    // This says only that the constructor did not throw, not that a notification was shown.
    EXPECT_EQ(report["notification"], "constructed");
    EXPECT_EQ(
        report["requestPermission"],
        nlohmann::json(
            {{"error", "Command plugin:notification|request_permission not allowed by ACL"}}));
    // One entry is for the plain click on the target="_blank" link, the other for the ctrl-click
    // on the ordinary link. The page slices its list right after dispatching, without awaiting, so
    // both requests must be made while the click events are handled. In the address,
    // "plugin:opener|open_url" has ":" written as %3A and "|" as %7C.
    EXPECT_EQ(report["openerRequests"],
              nlohmann::json({"ipc://localhost/plugin%3Aopener%7Copen_url",
                              "ipc://localhost/plugin%3Aopener%7Copen_url"}));

    // "pending" means the request had neither succeeded nor failed after 3000 ms; an error
    // response would read "answered" and a network error "failed".
    EXPECT_EQ(report["wrongKey"], "pending");
    // The values are typeof strings. The handler has to be "object" here, because the frame posts
    // its message only if it finds one, and the count of dropped lines below relies on that
    // message.
    EXPECT_EQ(report["frame"], nlohmann::json({{"ipc", "undefined"},
                                               {"present", "undefined"},
                                               {"internals", "undefined"},
                                               {"api", "undefined"},
                                               {"os", "undefined"},
                                               {"handler", "object"}}));

    // Neither caught link went anywhere, and nothing was handed to the browser.
    EXPECT_EQ(x().top_level_windows().size(), 1u);
    EXPECT_TRUE(launcher_calls().empty());
    EXPECT_TRUE(site()
                    .requests_matching([](const SiteRequest& request) {
                        return request.host_name() == test_hosts().outside;
                    })
                    .empty());

    // The program is closed before its stderr is read, so that the count below covers its whole
    // run.
    close_and_expect_clean_exit(*window, *app);
    // One line for the page's request without the key, one for the frame's message.
    const std::string errors = app->read_stderr();
    std::size_t lines = 0;
    // Each search starts one character past the previous match, so an occurrence is counted once
    // and the loop ends when find returns npos.
    for (std::size_t at = errors.find(dropped_line); at != std::string::npos;
         at = errors.find(dropped_line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << errors;
    // This is the key the page sent with its own request; the dropped line must not repeat it.
    EXPECT_EQ(errors.find("AAAAAAAAAAAAAAAAAAAA"), std::string::npos);
    // The log text is Turkish for "navigation blocked". Its absence shows that the page scripts
    // caught the clicks before they became navigations for the shell to stop.
    EXPECT_EQ(read_log().find("gezinme engellendi"), std::string::npos) << read_log();
}

}  // namespace
}  // namespace tessaryn::e2e
