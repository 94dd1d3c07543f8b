/*
 * Checks which commands a page may call through the bridge. A request passes the invoke key first,
 * then the access list, which weighs the page's origin and the labels of its window and web view,
 * and then goes to the module that runs it. `Bridge::handle` answers on two levels: no value when
 * the request is dropped for its key, otherwise a result that holds a payload or an error text.
 * Recording modules and a fake web view show what got through.
 */
#include "bridge/access_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/protocol.h"
#include "fake_web_view.h"
#include "support/print_to.h"

namespace tessaryn::bridge {
namespace {

using test::PrintTo;

using runtime::ExecutionContext;
using testing::FakeWebView;

TEST(ExecutionContext, OnlyTheAppLocalOriginIsLocal) {
    struct Case {
        std::string_view url;
        ExecutionContext context;
    };
    // The rows differ from the local origin in one part at a time. A port, a user name, a longer
    // host or another scheme makes the page remote, while path, query and fragment do not matter.
    // Text that is no URL counts as remote as well, so a page that cannot be placed gets the
    // lesser rights.
    const Case cases[] = {
        {"tessaryn://localhost", ExecutionContext::Local},
        {"tessaryn://localhost/", ExecutionContext::Local},
        {"tessaryn://localhost/index.html?x#y", ExecutionContext::Local},
        {"tessaryn://localhost:80/", ExecutionContext::Remote},
        {"tessaryn://user@localhost/", ExecutionContext::Remote},
        {"tessaryn://localhost.evil/", ExecutionContext::Remote},
        {"tessaryn://other/", ExecutionContext::Remote},
        {"http://tessaryn.localhost/", ExecutionContext::Remote},
        {"https://play.tessaryn.example/", ExecutionContext::Remote},
        {"ipc://localhost/", ExecutionContext::Remote},
        {"about:blank", ExecutionContext::Remote},
        {"", ExecutionContext::Remote},
        {"not a url", ExecutionContext::Remote},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(execution_context(c.url), c.context) << c.url;
    }
}

TEST(ShippedAccessList, GrantsEightyEightShellCommandsToLocalPagesOfMainOnly) {
    const AccessList& list = shipped_access_list();
    // The number is fixed on purpose of the check: a command added to or taken from the shipped
    // list fails here until the count is changed too.
    EXPECT_EQ(list.allowed.size(), 88u);
    EXPECT_TRUE(list.denied.empty());
    EXPECT_FALSE(list.has_app_manifest);
    for (const auto& [command, grants] : list.allowed) {
        ASSERT_EQ(grants.size(), 1u) << command;
        EXPECT_EQ(grants[0].context, ExecutionContext::Local) << command;
        EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"main"}) << command;
        EXPECT_TRUE(grants[0].webview_patterns.empty()) << command;
        // None of these modules may have a granted command. The "|" belongs to the prefix, so that
        // "os" does not also match a module whose name merely begins with it.
        for (std::string_view module :
             {"log", "opener", "os", "notification", "store", "updater"}) {
            EXPECT_FALSE(command.starts_with("plugin:" + std::string(module) + "|")) << command;
        }
    }
}

// A module that records what reaches it.
class RecordingModule : public runtime::Module {
  public:
    explicit RecordingModule(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    std::expected<void, std::string> initialize(const runtime::AppHandle&) override { return {}; }
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest&) override {
        calls.emplace_back(command);
        return runtime::Payload(nlohmann::json("ran " + std::string(command)));
    }
    std::vector<std::string> calls;

  private:
    std::string m_name;
};

constexpr std::string_view key = "0123456789abcdefghij";
constexpr std::string_view local_page = "tessaryn://localhost";
constexpr std::string_view site_page = "https://play.tessaryn.example";

// Builds a request that carries the right key, so that by default the access list decides. A test
// of the key overwrites it afterwards.
runtime::CommandRequest request(std::string command, std::string_view page_url,
                                std::string window_label = "main") {
    runtime::CommandRequest r;
    r.command = std::move(command);
    r.page_url = std::string(page_url);
    r.invoke_key = std::string(key);
    r.body = nlohmann::json::object();
    r.window_label = std::move(window_label);
    // Reads the member, not the parameter, which has just been moved from.
    r.webview_label = r.window_label;
    return r;
}

struct CheckCase {
    const char* name;
    std::string command;
    std::string_view page_url;
    std::string window_label;
    std::string answer;  // the result's JSON string, or the error's
    bool ok;
};

class AccessCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(AccessCheck, AnswersOrRefuses) {
    auto os = std::make_shared<RecordingModule>("os");
    // No list is passed, so the bridge's default list decides.
    Bridge bridge(std::string(key), {os}, nullptr);
    FakeWebView view;
    const CheckCase& c = GetParam();
    auto result = bridge.handle(request(c.command, c.page_url, c.window_label), view);
    // A value here means that the request was not dropped. Whether the command succeeded is the
    // second level, checked next.
    ASSERT_TRUE(result.has_value());
    if (c.ok) {
        ASSERT_TRUE(result->has_value()) << result->error();
        // The first `*` opens the optional and the second the result; the payload must be JSON, or
        // `std::get` throws.
        EXPECT_EQ(std::get<nlohmann::json>(**result), c.answer);
    } else {
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error(), c.answer);
    }
    // No extension module command ever reaches its module.
    EXPECT_TRUE(os->calls.empty());
}

// Labels are compared whole, so "mainly" does not pass for "main". An unknown module gets the same
// refusal as a known one without a grant, so the answer does not tell which modules exist. A name
// without the "plugin:" prefix is not checked against this list and ends as not found. The channel
// fetch is exempt from the list: its error comes from the command itself, which shows that a site
// page got that far.
INSTANTIATE_TEST_SUITE_P(
    ShippedList, AccessCheck,
    ::testing::Values(
        CheckCase{"LocalPageOfMainCallsTitle", "plugin:window|title", local_page, "main",
                  "Tessaryn", true},
        CheckCase{"LocalPageBelowTheOriginCallsTitle", "plugin:window|title",
                  "tessaryn://localhost/index.html", "main", "Tessaryn", true},
        CheckCase{"SitePageCallsTitle", "plugin:window|title", site_page, "main",
                  "Command plugin:window|title not allowed by ACL", false},
        CheckCase{"LocalPageOfAnotherWindow", "plugin:window|title", local_page, "mainly",
                  "Command plugin:window|title not allowed by ACL", false},
        CheckCase{"LocalPageCallsOsHostname", "plugin:os|hostname", local_page, "main",
                  "Command plugin:os|hostname not allowed by ACL", false},
        CheckCase{"LocalPageCallsNotify", "plugin:notification|notify", local_page, "main",
                  "Command plugin:notification|notify not allowed by ACL", false},
        CheckCase{"SitePageCallsOpenUrl", "plugin:opener|open_url", site_page, "main",
                  "Command plugin:opener|open_url not allowed by ACL", false},
        CheckCase{"StartDraggingIsNotGranted", "plugin:window|start_dragging", local_page, "main",
                  "Command plugin:window|start_dragging not allowed by ACL", false},
        CheckCase{"UnknownModuleIsRefusedBeforeLookup", "plugin:nosuch|thing", local_page, "main",
                  "Command plugin:nosuch|thing not allowed by ACL", false},
        CheckCase{"PrefixWithoutCommand", "plugin:", site_page, "main",
                  "Command plugin: not allowed by ACL", false},
        CheckCase{"ApplicationCommandIsNotLookedUp", "frobnicate", site_page, "main",
                  "Command frobnicate not found", false},
        CheckCase{"ExemptChannelFetchPassesForSitePages", std::string(fetch_channel_data_command),
                  site_page, "main", "no channel data to fetch", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AccessCheck, GrantedModuleCommandsReachTheirModuleAndUnknownOnesAreNotFound) {
    AccessList list;
    // The label pattern has a wildcard: "ma*" covers the default label "main".
    const Grant local_main{ExecutionContext::Local, {}, {"ma*"}, {}};
    list.allowed["plugin:os|hostname"] = {local_main};
    list.allowed["plugin:ghost|run"] = {local_main};
    // This grant names the web view instead of the window, and a URL pattern for the remote pages
    // it covers.
    list.allowed["plugin:os|locale"] = {
        Grant{ExecutionContext::Remote, "https://*.example/*", {}, {"main"}}};
    auto os = std::make_shared<RecordingModule>("os");
    Bridge bridge(std::string(key), {os}, nullptr, list);
    FakeWebView view;

    auto hostname = bridge.handle(request("plugin:os|hostname", local_page), view);
    ASSERT_TRUE(hostname && hostname->has_value());
    EXPECT_EQ(std::get<nlohmann::json>(**hostname), "ran hostname");

    // The list grants the command but no such module is registered. The request passes the check
    // and fails in the lookup, whose error names the command without its prefix.
    auto ghost = bridge.handle(request("plugin:ghost|run", local_page), view);
    ASSERT_TRUE(ghost && !ghost->has_value());
    EXPECT_EQ(ghost->error(), "Command run not found");

    // A remote grant holds for the pages its pattern names, by web view label too.
    auto remote = bridge.handle(request("plugin:os|locale", "https://a.example/x"), view);
    ASSERT_TRUE(remote && remote->has_value());
    auto elsewhere = bridge.handle(request("plugin:os|locale", "https://a.test/x"), view);
    ASSERT_TRUE(elsewhere && !elsewhere->has_value());
    // The remote grant does not extend to local pages: the context has to match, even though the
    // label does.
    auto local = bridge.handle(request("plugin:os|locale", local_page), view);
    ASSERT_TRUE(local && !local->has_value());
    // Two of the four requests for this module were refused, and neither left a trace in it.
    EXPECT_EQ(os->calls, (std::vector<std::string>{"hostname", "locale"}));
}

TEST(AccessCheck, DeniedMapAndManifestFlagRefuse) {
    AccessList list;
    list.allowed["plugin:window|title"] = {Grant{ExecutionContext::Local, {}, {"main"}, {}}};
    // The entry has no grants of its own. Its presence is enough to refuse the command, although
    // the allowed list has a grant that fits.
    list.denied["plugin:window|title"] = {};
    list.has_app_manifest = true;
    Bridge bridge(std::string(key), {}, nullptr, list);
    FakeWebView view;

    auto title = bridge.handle(request("plugin:window|title", local_page), view);
    ASSERT_TRUE(title && !title->has_value());
    EXPECT_EQ(title->error(), "Command plugin:window|title not allowed by ACL");
    // With the manifest flag set, a command without a prefix is checked against the list too. The
    // same name gave "not found" under the shipped list, where the flag is off.
    auto app_command = bridge.handle(request("frobnicate", local_page), view);
    ASSERT_TRUE(app_command && !app_command->has_value());
    EXPECT_EQ(app_command->error(), "Command frobnicate not allowed by ACL");
}

TEST(AccessCheck, WrongOrMissingInvokeKeyDropsWithOneLineAndNoKey) {
    auto os = std::make_shared<RecordingModule>("os");
    AccessList list;
    list.allowed["plugin:os|hostname"] = {Grant{ExecutionContext::Local, {}, {"main"}, {}}};
    Bridge bridge(std::string(key), {os}, nullptr, list);
    Bridge keyless(std::nullopt, {os}, nullptr, list);
    FakeWebView view;

    // A different text, no text, the key with one character more, and a text of the right length
    // that differs from the key only in the case of its last letter. Comparing a prefix or
    // ignoring case would let one of the last two through.
    for (std::string sent : {std::string("guess"), std::string(""), std::string(key) + "x",
                             std::string(key.substr(0, 19)) + "J"}) {
        // The page, the window and the command are all granted, so the key alone can stop the
        // request.
        auto r = request("plugin:os|hostname", local_page);
        r.invoke_key = sent;
        ::testing::internal::CaptureStderr();
        // A wrong key gives no answer at all, not an error the page could read.
        EXPECT_FALSE(bridge.handle(r, view).has_value()) << sent;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find(std::string(key)), std::string::npos);
        // An empty key is left out because an empty string is found in any text.
        EXPECT_TRUE(sent.empty() || err.find(sent) == std::string::npos) << err;
    }
    // A bridge that has no key admits nothing, not even a request with an empty key.
    ::testing::internal::CaptureStderr();
    auto r = request("plugin:os|hostname", local_page);
    r.invoke_key.clear();
    EXPECT_FALSE(keyless.handle(r, view).has_value());
    ::testing::internal::GetCapturedStderr();
    // Covers both bridges, which share the module and the view: no command was run and no script
    // reached the page.
    EXPECT_TRUE(os->calls.empty());
    EXPECT_TRUE(view.scripts.empty());
}

}  // namespace
}  // namespace tessaryn::bridge
