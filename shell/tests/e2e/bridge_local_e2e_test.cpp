// The page bridge as the embedded start page meets it: the read-only default commands answer,
// the extension modules' commands are refused although the page is local. The start page calls
// nothing itself, so a test-only hook library (bridge_page_hook.cpp, preloaded) adds the calls
// as a user script; the page posts what it got to the test site, which the start page's policy
// lets it reach.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <string>

#include "harness/tessaryn_test.h"

namespace tessaryn::e2e {
namespace {

// Runs in the start page only (the site's page would be refused anyway).
std::string local_script(const std::string& report_url) {
    return R"js(
(async function (reportUrl) {
  if (location.protocol !== 'tessaryn:') { return; }
  const invoke = window.__TESSARYN_INTERNALS__.invoke;
  async function outcome(promise) {
    try { return { ok: await promise }; } catch (e) { return { error: String(e) }; }
  }
  const r = { page: location.href };
  r.title = await outcome(invoke('plugin:window|title'));
  r.version = await outcome(invoke('plugin:app|version'));
  r.innerSize = await outcome(invoke('plugin:window|inner_size'));
  r.join = await outcome(invoke('plugin:path|join', { paths: ['a', 'b', '..', 'c'] }));
  r.hostname = await outcome(invoke('plugin:os|hostname'));
  r.notify = await outcome(invoke('plugin:notification|notify', { options: { title: 'x' } }));
  r.startDragging = await outcome(invoke('plugin:window|start_dragging'));
  await fetch(reportUrl, { method: 'POST', body: JSON.stringify(r) });
})()js" + nlohmann::json(report_url).dump() +
           ");\n";
}

class LocalBridge : public TessarynTest {};

TEST_F(LocalBridge, StartPageMayCallTheDefaultCommandsOnly) {
    auto run = start_page_report("local-page", local_script);
    if (!run) {
        return;
    }
    const nlohmann::json& report = run->report;
    SCOPED_TRACE(report.dump(2));

    // Custom-scheme addresses stay as written: no "/" is added.
    EXPECT_EQ(report["page"], "tessaryn://localhost");
    EXPECT_EQ(report["title"], nlohmann::json({{"ok", "Tessaryn"}}));
    EXPECT_EQ(report["version"], nlohmann::json({{"ok", "0.1.0"}}));
    EXPECT_EQ(report["innerSize"], nlohmann::json({{"ok", {{"width", 1280}, {"height", 720}}}}));
    EXPECT_EQ(report["join"], nlohmann::json({{"ok", "a/c"}}));
    EXPECT_EQ(report["hostname"],
              nlohmann::json({{"error", "Command plugin:os|hostname not allowed by ACL"}}));
    EXPECT_EQ(report["notify"],
              nlohmann::json({{"error", "Command plugin:notification|notify not allowed by ACL"}}));
    EXPECT_EQ(
        report["startDragging"],
        nlohmann::json({{"error", "Command plugin:window|start_dragging not allowed by ACL"}}));

    site().release("/api/ping");
    close_and_expect_clean_exit(run->window, run->app);
}

}  // namespace
}  // namespace tessaryn::e2e
