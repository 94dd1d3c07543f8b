/*
 * Drives the bridge's built-in commands as a page would and compares their JSON answers, then
 * tests the directory and path helpers beneath them. In the fixture a request goes through the
 * bridge to a fake web view, which supplies window facts and records the scripts run in it.
 * Commands answer through their result, whereas events show up as recorded scripts, so the event
 * tests read both. Listener ids returned by one call are needed by later ones, which makes the
 * order of calls inside those tests significant.
 */
#include "bridge/shell_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/events.h"
#include "bridge/path_ops.h"
#include "config/config.h"
#include "fake_web_view.h"
#include "runtime/xdg.h"
#include "support/scoped_environment.h"

namespace tessaryn::bridge {
namespace {

using nlohmann::json;
using testing::FakeWebView;

constexpr std::string_view key = "0123456789abcdefghij";

class ShellCommands : public ::testing::Test {
  protected:
    // Calls `command` from the local start page of the main window.
    runtime::CommandResult call(std::string command, json payload = json::object()) {
        // Emptying the record first means that, after a call, the view holds just the scripts
        // which that command caused. The event tests rely on this when they compare the whole
        // list.
        m_view.scripts.clear();
        runtime::CommandRequest request;
        request.command = std::move(command);
        request.page_url = "tessaryn://localhost";
        request.invoke_key = std::string(key);
        request.body = std::move(payload);
        request.window_label = m_view.window_label();
        request.webview_label = m_view.label();
        auto result = m_bridge.handle(request, m_view);
        EXPECT_TRUE(result.has_value());
        // An unanswered request has already failed the expectation above. Turning it into an error
        // result lets the test go on without dereferencing an empty value.
        return result ? *result : runtime::CommandResult(std::unexpected(json("dropped")));
    }

    // Unwraps a JSON answer. An error is reported with its text and becomes a null value, so the
    // caller's comparison still runs; an answer holding something other than JSON makes std::get
    // throw.
    static json value(const runtime::CommandResult& result) {
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().dump());
        return result ? std::get<json>(*result) : json();
    }

    // Unwraps an error text. An unexpected success yields the marker "<answered>", which matches
    // none of the expected messages, and an error that is not a JSON string makes get throw.
    static std::string error(const runtime::CommandResult& result) {
        EXPECT_FALSE(result.has_value());
        return result ? std::string("<answered>") : result.error().get<std::string>();
    }

    // Resolves the log directory alone and fails for the rest, so the path tests can reach both
    // outcomes without depending on the machine's environment. It has to be declared before the
    // bridge, since members are initialized in declaration order and the bridge is built from it.
    DirectoryResolver m_directories =
        [](BaseDirectory base) -> std::expected<std::filesystem::path, std::string> {
        if (base == BaseDirectory::AppLog) {
            return std::filesystem::path("/data/com.corvane.tessaryn/logs");
        }
        return std::unexpected(std::string("no home directory"));
    };
    Bridge m_bridge{std::string(key), {}, m_directories};
    FakeWebView m_view;
};

TEST_F(ShellCommands, WindowQueriesAnswerFromTheWindow) {
    EXPECT_EQ(value(call("plugin:window|title")), "Tessaryn");
    EXPECT_EQ(value(call("plugin:window|inner_size")), json({{"width", 2560}, {"height", 1440}}));
    EXPECT_EQ(value(call("plugin:window|outer_position")), json({{"x", 10}, {"y", 10}}));
    EXPECT_EQ(value(call("plugin:window|scale_factor")), 2.0);
    EXPECT_EQ(value(call("plugin:window|theme")), "dark");
    EXPECT_EQ(value(call("plugin:window|is_focused")), true);
    EXPECT_EQ(value(call("plugin:window|is_always_on_top")), false);
    EXPECT_EQ(value(call("plugin:window|get_all_windows")), json::array({"main"}));
    // Naming the window gives the same answer as leaving the label out; a label that no window has
    // is an error.
    EXPECT_EQ(value(call("plugin:window|title", {{"label", "main"}})), "Tessaryn");
    EXPECT_EQ(error(call("plugin:window|title", {{"label", "other"}})), "window other not found");

    EXPECT_EQ(value(call("plugin:window|internal_toggle_maximize")), nullptr);
    EXPECT_TRUE(m_view.maximized);
    EXPECT_EQ(value(call("plugin:window|is_maximized")), true);
    call("plugin:window|internal_toggle_maximize");
    // The fake counts the toggles, so this shows that the second call reached the window as well,
    // whatever state it left.
    EXPECT_EQ(m_view.toggles, 2);
}

TEST_F(ShellCommands, MonitorsAndPointer) {
    // The work area starts 60 below the top edge, which leaves 2160 - 60 = 2100 of the height.
    const json left = {
        {"name", "Left"},
        {"size", {{"width", 3840}, {"height", 2160}}},
        {"position", {{"x", 0}, {"y", 0}}},
        {"scaleFactor", 2.0},
        {"workArea",
         {{"position", {{"x", 0}, {"y", 60}}}, {"size", {{"width", 3840}, {"height", 2100}}}}}};
    const json monitors = value(call("plugin:window|available_monitors"));
    ASSERT_EQ(monitors.size(), 2U);
    EXPECT_EQ(monitors[0], left);
    EXPECT_EQ(value(call("plugin:window|primary_monitor")), left);
    EXPECT_EQ(value(call("plugin:window|current_monitor"))["name"], "Right");
    // The left monitor covers x from 0 up to 3840, so x = 4000 falls on the right one.
    EXPECT_EQ(value(call("plugin:window|monitor_from_point", {{"x", 4000}, {"y", 10}}))["name"],
              "Right");
    EXPECT_EQ(error(call("plugin:window|monitor_from_point", {{"x", "far"}})),
              "monitor_from_point needs the numbers x and y");
    EXPECT_EQ(value(call("plugin:window|cursor_position")), json({{"x", 100}, {"y", 200}}));
}

TEST_F(ShellCommands, WebviewAppAndTheGroupsThisShellLacks) {
    EXPECT_EQ(value(call("plugin:webview|get_all_webviews")),
              json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
    EXPECT_EQ(value(call("plugin:webview|webview_size")),
              json({{"width", 2560}, {"height", 1440}}));
    // The window reports 10, 10 as its outer position, so an answer copied from the window would
    // fail here.
    EXPECT_EQ(value(call("plugin:webview|webview_position")), json({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(error(call("plugin:webview|internal_toggle_devtools")),
              "developer tools are switched off in this shell");

    EXPECT_EQ(value(call("plugin:app|name")), "Tessaryn");
    EXPECT_EQ(value(call("plugin:app|version")), "0.1.0");
    EXPECT_EQ(value(call("plugin:app|identifier")), "com.corvane.tessaryn");
    EXPECT_EQ(value(call("plugin:app|shell_version")), std::string(shell_version));

    // Each missing group answers with a text of its own, which tells a page that the feature is
    // absent.
    EXPECT_EQ(error(call("plugin:image|new")), "this shell has no images");
    EXPECT_EQ(error(call("plugin:menu|popup")), "this shell has no menus");
    EXPECT_EQ(error(call("plugin:tray|new")), "this shell has no tray icons");
    EXPECT_EQ(error(call("plugin:resources|close", {{"rid", 1}})), "this shell has no resources");
}

TEST_F(ShellCommands, PathCommands) {
    // The joined path is normalized too: a/b/../c/d loses "b/.." and becomes a/c/d.
    EXPECT_EQ(value(call("plugin:path|join", {{"paths", {"a", "b/../c", "d"}}})), "a/c/d");
    EXPECT_EQ(value(call("plugin:path|basename", {{"path", "/x/y.tar.gz"}, {"ext", ".gz"}})),
              "y.tar");
    EXPECT_EQ(value(call("plugin:path|is_absolute", {{"path", "/x"}})), true);
    // Directories travel as numbers. 7 must select the log directory, the only one the fixture
    // resolves; 1 is a known number whose resolver error is passed on; 99 is refused with a
    // different text because it names no directory.
    EXPECT_EQ(value(call("plugin:path|resolve_directory", {{"directory", 7}, {"path", "a.log"}})),
              "/data/com.corvane.tessaryn/logs/a.log");
    EXPECT_EQ(error(call("plugin:path|resolve_directory", {{"directory", 1}})),
              "no home directory");
    EXPECT_EQ(error(call("plugin:path|resolve_directory", {{"directory", 99}})),
              "unknown base directory");
    EXPECT_EQ(error(call("plugin:path|normalize", {{"path", 5}})), "path must be a string");
    EXPECT_EQ(error(call("plugin:path|join", {{"paths", "a"}})), "paths must be a list of strings");
    // Bytes instead of JSON arguments are no arguments.
    EXPECT_EQ(error(call("plugin:path|dirname", json())), "path must be a string");
}

TEST_F(ShellCommands, EventsReachTheListenersOfTheirTarget) {
    // The answer is the listener's event id, which dispatch scripts list and unlisten takes. The
    // handler number is the page's own callback id and goes into the listen script.
    const json everywhere =
        value(call("plugin:event|listen", {{"event", "score"}, {"handler", 501}}));
    // What the script does in a page is checked in page_behaviour_test.cpp.
    EXPECT_EQ(m_view.scripts, std::vector<std::string>{
                                  listen_script("score", everywhere.get<std::uint32_t>(), 501)});
    const json on_main = value(
        call("plugin:event|listen", {{"event", "score"}, {"target", "main"}, {"handler", 502}}));
    const json on_other = value(
        call("plugin:event|listen", {{"event", "score"}, {"target", "other"}, {"handler", 503}}));

    // Without a target the event goes to all three listeners, even the one registered for "other".
    // One script carries their ids in the order of registration.
    call("plugin:event|emit", {{"event", "score"}, {"payload", {{"points", 3}}}});
    EXPECT_EQ(
        m_view.scripts,
        std::vector<std::string>{
            R"(window.__TESSARYN_DISPATCH_EVENT__({"event":"score","payload":{"points":3}}, [)" +
            everywhere.dump() + "," + on_main.dump() + "," + on_other.dump() + "]);"});

    // A listener registered without a target also hears targeted events, so the list holds its id
    // and that of the "main" listener, but not that of "other".
    call("plugin:event|emit_to", {{"target", "main"}, {"event", "score"}, {"payload", 1}});
    EXPECT_EQ(m_view.scripts,
              std::vector<std::string>{
                  R"(window.__TESSARYN_DISPATCH_EVENT__({"event":"score","payload":1}, [)" +
                  everywhere.dump() + "," + on_main.dump() + "]);"});
    // No web view or window is called "other" here.
    call("plugin:event|emit_to", {{"target", "other"}, {"event", "score"}});
    // Two registered listeners would match by target, yet nothing runs: a target that does not
    // exist here gives no page to dispatch in.
    EXPECT_TRUE(m_view.scripts.empty());

    // Unlistening runs a script in the page and also drops the id from later dispatches, as the
    // next emit shows. That emit leaves out the payload, which then arrives as null.
    call("plugin:event|unlisten", {{"event", "score"}, {"eventId", everywhere}});
    EXPECT_EQ(m_view.scripts,
              std::vector<std::string>{unlisten_script("score", everywhere.get<std::uint32_t>())});
    call("plugin:event|emit_to", {{"target", "main"}, {"event", "score"}});
    EXPECT_EQ(m_view.scripts,
              std::vector<std::string>{
                  R"(window.__TESSARYN_DISPATCH_EVENT__({"event":"score","payload":null}, [)" +
                  on_main.dump() + "]);"});

    // Event names end up inside scripts, and the quote in this one lies outside the permitted
    // characters.
    EXPECT_EQ(error(call("plugin:event|listen", {{"event", "a\"b"}, {"handler", 1}})),
              "invalid event name: letters, digits, '-', '/', ':' and '_' only");
    EXPECT_EQ(error(call("plugin:event|listen", {{"event", "ok"}, {"handler", -1}})),
              "handler must be a callback id");
}

TEST_F(ShellCommands, DraggedFilesAreReportedAsEvents) {
    const json drop =
        value(call("plugin:event|listen", {{"event", "tessaryn://drag-drop"}, {"handler", 9}}));
    // report_drag does not pass through the helper that empties the record, so the script left by
    // listen must be cleared by hand.
    m_view.scripts.clear();
    // The only listener is for the drop event, so a drag that merely hovers runs no script.
    m_bridge.report_drag(runtime::DragEvent{runtime::DragEventKind::Over, {}, {5, 6}}, m_view);
    EXPECT_TRUE(m_view.scripts.empty());
    m_bridge.report_drag(
        runtime::DragEvent{runtime::DragEventKind::Drop, {"/home/u/a b.txt"}, {5, 6}}, m_view);
    EXPECT_EQ(
        m_view.scripts,
        std::vector<std::string>{
            R"(window.__TESSARYN_DISPATCH_EVENT__({"event":"tessaryn://drag-drop","payload":{"paths":["/home/u/a b.txt"],"position":{"x":5,"y":6}}}, [)" +
            drop.dump() + "]);"});
}

TEST(SystemDirectories, TempIsAnAbsoluteTmpdirElseSlashTmp) {
    // The resolver is made once, before the loop, yet each case expects its own answer. TMPDIR
    // must therefore be read when the directory is asked for, not when the resolver is created.
    const DirectoryResolver directories = system_directories();
    const std::pair<std::optional<std::string>, std::string_view> cases[] = {
        {"/var/tmp/player", "/var/tmp/player"},
        {"relative/tmp", "/tmp"},
        {"", "/tmp"},
        {std::nullopt, "/tmp"},
    };
    for (const auto& [tmpdir, expected] : cases) {
        SCOPED_TRACE(tmpdir.value_or("<unset>"));
        test::ScopedEnvironment environment;
        // An unset variable and an empty one are separate cases, and both must fall back to /tmp,
        // as a relative path does.
        environment.set_or_unset("TMPDIR", tmpdir);
        EXPECT_EQ(directories(BaseDirectory::Temp), std::filesystem::path(expected));
    }
}

TEST(SystemDirectories, TheOthersAreTheApplicationsXdgDirectories) {
    test::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", "/xdg/data");
    environment.set("XDG_CONFIG_HOME", "/xdg/config");
    const DirectoryResolver directories = system_directories();
    // The plain data directory is the XDG one itself, while the application's directories add the
    // identifier below it. Local data shares the data directory, and logs lie in a subdirectory of
    // it.
    const std::filesystem::path app_data = std::filesystem::path("/xdg/data") / config::identifier;
    EXPECT_EQ(directories(BaseDirectory::Data), std::filesystem::path("/xdg/data"));
    EXPECT_EQ(directories(BaseDirectory::AppData), app_data);
    EXPECT_EQ(directories(BaseDirectory::AppLocalData), app_data);
    EXPECT_EQ(directories(BaseDirectory::AppLog), app_data / "logs");
    EXPECT_EQ(directories(BaseDirectory::AppConfig),
              std::filesystem::path("/xdg/config") / config::identifier);
    // The cache home is the one the process received (runtime/xdg.h), read once.
    EXPECT_EQ(directories(BaseDirectory::AppCache),
              runtime::resolve_directory(runtime::DirectoryKind::AppCache, config::identifier));
}

TEST(PathOps, LexicalRules) {
    struct Case {
        std::string_view path;
        std::string_view normalized;
        std::string_view dirname;
        std::string_view basename;
        std::string_view extname;
    };
    // normalize resolves dots: in "a/../../b" the first ".." cancels "a" and the second remains,
    // giving "../b", whereas at the root ".." vanishes. dirname cuts the text without normalizing,
    // so "/a//b/./c.txt" gives "/a//b/.". A trailing slash is ignored by dirname and basename. For
    // extname only the last dot counts, and a leading one starts no extension.
    const Case cases[] = {
        {"", ".", ".", "", ""},
        {"/", "/", "/", "", ""},
        {"a", "a", ".", "a", ""},
        {"/a/b/", "/a/b", "/a", "b", ""},
        {"/a//b/./c.txt", "/a/b/c.txt", "/a//b/.", "c.txt", "txt"},
        {"a/../../b", "../b", "a/../..", "b", ""},
        {"/../x", "/x", "/..", "x", ""},
        {"./.profile", ".profile", ".", ".profile", ""},
        {"x.tar.gz", "x.tar.gz", ".", "x.tar.gz", "gz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_ops::normalize(c.path), c.normalized) << c.path;
        EXPECT_EQ(path_ops::dirname(c.path), c.dirname) << c.path;
        EXPECT_EQ(path_ops::basename(c.path), c.basename) << c.path;
        EXPECT_EQ(path_ops::extname(c.path), c.extname) << c.path;
    }
    // Empty parts are skipped rather than adding separators, and joining nothing gives the current
    // directory.
    EXPECT_EQ(path_ops::join({"", "/a", "", "b"}), "/a/b");
    EXPECT_EQ(path_ops::join({}), ".");
    // An absolute part discards what came before it, including the working directory: "/b" drops
    // "a", then "c" and "../d" lead to /b/d. With no absolute part the working directory is the
    // base.
    EXPECT_EQ(path_ops::resolve({"a", "/b", "c", "../d"}, "/cwd"), "/b/d");
    EXPECT_EQ(path_ops::resolve({"a", "b"}, "/cwd"), "/cwd/a/b");
    EXPECT_EQ(path_ops::resolve({}, "/cwd"), "/cwd");
    EXPECT_EQ(path_ops::basename("a.txt", ".txt"), "a");
    // The suffix is kept when removing it would leave an empty name.
    EXPECT_EQ(path_ops::basename(".txt", ".txt"), ".txt");
}

}  // namespace
}  // namespace tessaryn::bridge
