/*
 * Tests the two ways in which a page's command reaches the bridge and how the answer travels back.
 * A scheme request gets an HTTP-like response whose headers carry the outcome, while a channel
 * message gets a script run in the web view. Both fixtures share one bridge setup with a small
 * module that answers bytes, so the same commands can be compared over either route. In both, the
 * invoke key decides whether there is any answer at all, and the page's origin decides whether the
 * command is allowed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/protocol.h"
#include "fake_web_view.h"

namespace tessaryn::bridge {
namespace {

using runtime::SchemeRequest;
using runtime::SchemeResponse;
using testing::FakeWebView;

constexpr std::string_view key = "0123456789abcdefghij";

// Returns the first header with exactly this name. The marker for a missing one keeps it distinct
// from a header whose value is empty.
std::string header(const SchemeResponse& response, std::string_view name) {
    for (const auto& h : response.headers) {
        if (h.name == name) {
            return h.value;
        }
    }
    return "<absent>";
}

// The page and the ipc scheme are different origins. Without the first header the engine would
// keep the response from the page, and without the second its script could not read the outcome
// header.
void expect_cors(const SchemeResponse& response) {
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Tessaryn-Response");
}

// Builds a complete, valid request, from which tests then spoil one thing. The command comes
// percent-encoded: plugin%3Awindow%7Ctitle stands for plugin:window|title.
SchemeRequest post(std::string command, std::string origin, std::string body = "{}") {
    return SchemeRequest{"ipc://localhost/" + std::move(command),
                         "POST",
                         {{"Content-Type", "application/json"},
                          {std::string(invoke_key_header), std::string(key)},
                          {"Origin", std::move(origin)},
                          {std::string(callback_header), "1"},
                          {std::string(error_header), "2"}},
                         std::move(body)};
}

// A module whose commands answer bytes; granted to local pages for these tests only.
class BytesModule : public runtime::Module {
  public:
    // This name is the part between "plugin:" and "|" in the command, as in plugin:bytes|get.
    std::string_view name() const override { return "bytes"; }
    std::expected<void, std::string> initialize(const runtime::AppHandle&) override { return {}; }
    runtime::CommandResult handle_command(std::string_view,
                                          const runtime::CommandRequest&) override {
        // Whatever the command, the answer has a zero byte and one above 127, so treating it as a
        // C string or as ASCII text would show.
        return runtime::Payload(std::vector<std::uint8_t>{0, 1, 255});
    }
};

// Adds one grant to a copy of the shipped list, so the other commands keep the rules that the
// refusal tests depend on.
AccessList list_with_bytes() {
    AccessList list = shipped_access_list();
    list.allowed["plugin:bytes|get"] = {Grant{runtime::ExecutionContext::Local, {}, {"main"}, {}}};
    return list;
}

class SchemeTransport : public ::testing::Test {
  protected:
    // Must stay above the bridge, which is initialized from it.
    AccessList m_list = list_with_bytes();
    Bridge m_bridge{std::string(key), {std::make_shared<BytesModule>()}, nullptr, m_list};
    FakeWebView m_view;
};

TEST_F(SchemeTransport, OptionsAndOtherMethods) {
    // The request has no headers, and so no invoke key: a browser's preflight asks for permission
    // before the real headers are sent.
    auto options =
        m_bridge.handle_ipc_request(SchemeRequest{"ipc://localhost/x", "OPTIONS", {}, {}}, &m_view);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 200);
    EXPECT_EQ(options->body, "");
    EXPECT_EQ(header(*options, "Access-Control-Allow-Headers"), "*");
    expect_cors(*options);

    // These requests carry no key either, yet they are answered, so the method is judged before
    // the key.
    for (const char* method : {"GET", "PUT", "DELETE", "HEAD"}) {
        auto refused = m_bridge.handle_ipc_request(
            SchemeRequest{"ipc://localhost/x", method, {}, {}}, &m_view);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 405) << method;
        EXPECT_EQ(header(*refused, "Content-Type"), "text/plain");
        EXPECT_EQ(refused->body, "only POST and OPTIONS are allowed");
        expect_cors(*refused);
    }
}

TEST_F(SchemeTransport, PostFailuresAnswer500WithTheirText) {
    // The null view stands for a page that is gone by the time its request is handled. The request
    // is otherwise valid, so the view is the sole reason for the failure.
    auto gone = m_bridge.handle_ipc_request(post("plugin%3Awindow%7Ctitle", "tessaryn://localhost"),
                                            nullptr);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 500);
    EXPECT_EQ(gone->body, "failed to acquire webview reference");
    expect_cors(*gone);

    // The origin given here is a throwaway, because the next line removes that header.
    SchemeRequest no_origin = post("plugin%3Awindow%7Ctitle", "x");
    std::erase_if(no_origin.headers, [](const auto& h) { return h.name == "Origin"; });
    auto malformed = m_bridge.handle_ipc_request(no_origin, &m_view);
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 500);
    EXPECT_EQ(header(*malformed, "Content-Type"), "text/plain");
    EXPECT_EQ(malformed->body, "missing Origin header");
    expect_cors(*malformed);
}

TEST_F(SchemeTransport, AnswersCarryTheResponseStatusHeader) {
    auto title = m_bridge.handle_ipc_request(
        post("plugin%3Awindow%7Ctitle", "tessaryn://localhost"), &m_view);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->status, 200);
    EXPECT_EQ(header(*title, "Tessaryn-Response"), "ok");
    EXPECT_EQ(header(*title, "Content-Type"), "application/json");
    EXPECT_EQ(title->body, "\"Tessaryn\"");
    expect_cors(*title);

    // Only the origin differs from the request above. A refused command still gets status 200, and
    // the outcome header alone tells the page that the body, a JSON string, is an error.
    auto refused = m_bridge.handle_ipc_request(
        post("plugin%3Awindow%7Ctitle", "https://play.tessaryn.example"), &m_view);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 200);
    EXPECT_EQ(header(*refused, "Tessaryn-Response"), "error");
    EXPECT_EQ(header(*refused, "Content-Type"), "application/json");
    EXPECT_EQ(refused->body, "\"Command plugin:window|title not allowed by ACL\"");

    auto bytes =
        m_bridge.handle_ipc_request(post("plugin%3Abytes%7Cget", "tessaryn://localhost"), &m_view);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(header(*bytes, "Tessaryn-Response"), "ok");
    EXPECT_EQ(header(*bytes, "Content-Type"), "application/octet-stream");
    // The explicit length is needed: without it the expected string would end at its leading zero
    // byte and be empty.
    EXPECT_EQ(bytes->body, std::string("\x00\x01\xFF", 3));
}

TEST_F(SchemeTransport, WrongInvokeKeyGetsNoAnswer) {
    SchemeRequest request = post("plugin%3Awindow%7Ctitle", "tessaryn://localhost");
    for (auto& h : request.headers) {
        if (h.name == invoke_key_header) {
            h.value = "guess";
        }
    }
    ::testing::internal::CaptureStderr();
    // A wrong key yields no response object at all, not an error response, though a note goes to
    // stderr.
    EXPECT_FALSE(m_bridge.handle_ipc_request(request, &m_view).has_value());
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

class ChannelTransport : public SchemeTransport {
  protected:
    // Builds the text a page posts to the channel. Callback 11 and error 12 differ, so the script
    // that runs shows which outcome the bridge chose.
    static std::string message(std::string_view command, std::string_view invoke_key = key) {
        nlohmann::json m = {{"cmd", command},     {"callback", 11},
                            {"error", 12},        {"payload", nlohmann::json::object()},
                            {"options", nullptr}, {"invokeKey", invoke_key}};
        return m.dump();
    }
};

TEST_F(ChannelTransport, AnswersByRunningTheCallbackWithAJsonLiteral) {
    m_bridge.handle_channel_message(message("plugin:window|title"), m_view);
    m_bridge.handle_channel_message(message("plugin:bytes|get"), m_view);
    // The page URL is the page the view has committed.
    m_view.uri = "https://play.tessaryn.example/lobby";
    m_bridge.handle_channel_message(message("plugin:window|title"), m_view);
    // Scripts pile up over the three messages. Success runs callback 11 and refusal runs 12; the
    // bytes become a JSON array of numbers, since a script has to carry them as a literal.
    EXPECT_EQ(
        m_view.scripts,
        (std::vector<std::string>{
            R"(window.__TESSARYN_INTERNALS__.runCallback(11, "Tessaryn");)",
            R"(window.__TESSARYN_INTERNALS__.runCallback(11, [0,1,255]);)",
            R"(window.__TESSARYN_INTERNALS__.runCallback(12, "Command plugin:window|title not allowed by ACL");)"}));
}

TEST_F(ChannelTransport, MessagesArrivingWhileThePageChangesAreDropped) {
    // A site page posts, then leaves for the app-local origin: while that load is under way the
    // message could be the site's or the start page's, so it is judged by neither.
    m_view.uri = std::nullopt;
    ::testing::internal::CaptureStderr();
    m_bridge.handle_channel_message(message("plugin:window|title"), m_view);
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    // Neither the callback nor the error callback runs, so the page in view learns nothing of the
    // message.
    EXPECT_TRUE(m_view.scripts.empty());
}

TEST_F(ChannelTransport, BadTextsGetAConsoleErrorWhoseArgumentIsALiteral) {
    // What a hostile text puts into the parser's message must not become code.
    const std::string hostile = "\"); alert(1); (\"\u2028</script>";
    m_bridge.handle_channel_message(hostile, m_view);
    // This text is valid JSON but not an object, so it gets past the parser and fails the next
    // check.
    m_bridge.handle_channel_message("[]", m_view);
    ASSERT_EQ(m_view.scripts.size(), 2u);
    for (const std::string& script : m_view.scripts) {
        ASSERT_TRUE(script.starts_with("console.error(")) << script;
        ASSERT_TRUE(script.ends_with(");")) << script;
        // "console.error(" is 14 characters long and ");" is 2, so dropping 16 in total leaves
        // just the argument.
        const std::string literal = script.substr(14, script.size() - 16);
        const auto argument = nlohmann::json::parse(literal);
        ASSERT_TRUE(argument.is_string());
        EXPECT_EQ(literal.find_first_of("\n\r<"), std::string::npos) << literal;
        // The separator U+2028 is above ASCII and must appear as an escape. The loop variable is
        // unsigned because bytes from 0x80 up could be negative as plain char and would pass the
        // comparison.
        for (unsigned char c : literal) {
            EXPECT_LT(c, 0x80) << literal;
        }
    }
    EXPECT_EQ(nlohmann::json::parse(m_view.scripts[1].substr(14, m_view.scripts[1].size() - 16)),
              "the message must be a JSON object");
}

TEST_F(ChannelTransport, FramesWithoutTheKeyGetNothing) {
    // A frame can post to the handler but does not hold the key.
    ::testing::internal::CaptureStderr();
    m_bridge.handle_channel_message(message("plugin:window|title", "not the key"), m_view);
    // An empty key is treated like a wrong one, and the unknown command name brings no different
    // reply.
    m_bridge.handle_channel_message(message("frobnicate", ""), m_view);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Two line breaks mean one line on stderr for each dropped message.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
    EXPECT_TRUE(m_view.scripts.empty());
}

TEST_F(ChannelTransport, ValuesFromModulesAreSplicedAsLiterals) {
    // A result that holds the page's own text, quotes and line separators included.
    m_bridge.handle_channel_message(
        R"({"cmd":"plugin:path|basename","callback":1,"error":2,"invokeKey":"0123456789abcdefghij",
            "payload":{"path":"/x/\");alert(1);\u2028"}})",
        m_view);
    ASSERT_EQ(m_view.scripts.size(), 1u);
    EXPECT_EQ(m_view.scripts[0],
              R"(window.__TESSARYN_INTERNALS__.runCallback(1, "\");alert(1);\u2028");)");
}

}  // namespace
}  // namespace tessaryn::bridge
