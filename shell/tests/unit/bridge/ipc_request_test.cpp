/*
 * Checks how parse_ipc_post reads a command, two callback ids, a key, a page address and a body
 * from a scheme request, and how parse_channel_message reads a command, ids, key, headers and body
 * from JSON text. Both give either the parsed message or an error text. The POST cases start from
 * one valid request, change it in place and compare the whole error; where a case breaks two
 * things, the error shows which check ran first. The channel cases look only for a part of the
 * error. Separate tests then read the parsed fields one by one.
 */
#include "bridge/ipc_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "support/print_to.h"

namespace tessaryn::bridge {
namespace {

using test::PrintTo;

using runtime::Header;
using runtime::SchemeRequest;

// A POST as the page scripts send it; each case changes one thing.
SchemeRequest valid_post() {
    // The path is percent-encoded: %3A is ":" and %7C is "|", so the command reads
    // plugin:window|title. The error id 4294967295 is the largest 32-bit value, so each case that
    // parses also covers the upper bound.
    return SchemeRequest{"ipc://localhost/plugin%3Awindow%7Ctitle",
                         "POST",
                         {{"Content-Type", "application/json"},
                          {std::string(invoke_key_header), "k3y"},
                          {"Origin", "https://play.tessaryn.example"},
                          {std::string(callback_header), "12"},
                          {std::string(error_header), "4294967295"}},
                         R"({"label":"main"})"};
}

// Compares names exactly, case included, and drops every header that matches. A name spelt
// otherwise than in valid_post removes nothing and leaves the request valid.
void remove_header(SchemeRequest& request, std::string_view name) {
    std::erase_if(request.headers, [&](const Header& header) { return header.name == name; });
}

// Removing first leaves exactly one header of this name, so the parser cannot pick up the old
// value. The new one goes to the end of the list.
void set_header(SchemeRequest& request, std::string_view name, std::string value) {
    remove_header(request, name);
    request.headers.push_back(Header{std::string(name), std::move(value)});
}

// The name becomes part of the test's own name, so it must be unique and made of letters and
// digits. The error is compared as a whole, not searched for.
struct PostCase {
    const char* name;
    std::function<void(SchemeRequest&)> change;
    std::string error;  // empty: parses
};

class PostParsing : public ::testing::TestWithParam<PostCase> {};

TEST_P(PostParsing, FirstFailingStepAnswers) {
    SchemeRequest request = valid_post();
    GetParam().change(request);
    auto parsed = parse_ipc_post(request);
    if (GetParam().error.empty()) {
        // The streamed text is evaluated only when the expectation fails, so error() is not read
        // from a result that holds a value.
        EXPECT_TRUE(parsed.has_value()) << parsed.error();
    } else {
        // ASSERT ends the test here if parsing succeeded; going on would read an error that does
        // not exist.
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), GetParam().error);
    }
}

// At namespace scope these can be used in the lambdas below without a capture, which keeps the
// case table short.
const std::string key_header(invoke_key_header);
const std::string cb_header(callback_header);
const std::string err_header(error_header);

// Single changes cover each check. Three rows break two things at once and so pin the order:
// content type syntax before the invoke key, the invoke key before Origin, and the error header
// before the support for the content type.
INSTANTIATE_TEST_SUITE_P(
    Steps, PostParsing,
    ::testing::Values(
        PostCase{"Valid", [](SchemeRequest&) {}, ""},
        PostCase{"HeaderNamesInAnyCase",
                 [](SchemeRequest& r) {
                     for (Header& h : r.headers) {
                         for (char& c : h.name) {
                             // tolower is undefined for negative values, which a plain char may
                             // hold; hence the cast to unsigned char first.
                             c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                         }
                     }
                 },
                 ""},
        PostCase{"NoContentTypeMeansBytes",
                 [](SchemeRequest& r) { remove_header(r, "Content-Type"); }, ""},
        PostCase{"ContentTypeWithParameters",
                 [](SchemeRequest& r) {
                     // Media types ignore case, and a quoted parameter value is well formed, so
                     // this still counts as JSON.
                     set_header(r, "Content-Type", "Application/JSON; charset=\"utf-8\"");
                 },
                 ""},
        PostCase{"ContentTypeNotAMediaType",
                 [](SchemeRequest& r) { set_header(r, "Content-Type", "json"); },
                 "unknown content type"},
        PostCase{"ContentTypeWithBrokenParameter",
                 [](SchemeRequest& r) { set_header(r, "Content-Type", "text/plain; charset"); },
                 "unknown content type"},
        // Step 2 comes before step 3: the content type fails first.
        PostCase{"ContentTypeCheckedBeforeInvokeKey",
                 [](SchemeRequest& r) {
                     set_header(r, "Content-Type", "??");
                     remove_header(r, key_header);
                 },
                 "unknown content type"},
        PostCase{"MissingInvokeKey", [](SchemeRequest& r) { remove_header(r, key_header); },
                 "missing Tessaryn-Invoke-Key header"},
        PostCase{"InvokeKeyNotText", [](SchemeRequest& r) { set_header(r, key_header, "k\x01y"); },
                 "Tessaryn-Invoke-Key header value must be a string"},
        PostCase{"InvokeKeyCheckedBeforeOrigin",
                 [](SchemeRequest& r) {
                     remove_header(r, key_header);
                     remove_header(r, "Origin");
                 },
                 "missing Tessaryn-Invoke-Key header"},
        PostCase{"MissingOrigin", [](SchemeRequest& r) { remove_header(r, "Origin"); },
                 "missing Origin header"},
        PostCase{"OriginNotText",
                 [](SchemeRequest& r) { set_header(r, "Origin", "https://\xC3\xA9.example"); },
                 "Origin header value must be a string"},
        PostCase{"OriginNotAUrl", [](SchemeRequest& r) { set_header(r, "Origin", "null"); },
                 "Origin header is not a valid URL"},
        PostCase{"MissingCallback", [](SchemeRequest& r) { remove_header(r, cb_header); },
                 "missing Tessaryn-Callback header"},
        PostCase{"CallbackNotText", [](SchemeRequest& r) { set_header(r, cb_header, "1\x7F"); },
                 "Tessaryn-Callback header value must be a string"},
        PostCase{"CallbackNegative", [](SchemeRequest& r) { set_header(r, cb_header, "-1"); },
                 "Tessaryn-Callback header value must be a numeric string"},
        PostCase{"CallbackTooLarge",
                 [](SchemeRequest& r) { set_header(r, cb_header, "4294967296"); },
                 "Tessaryn-Callback header value must be a numeric string"},
        PostCase{"CallbackEmpty", [](SchemeRequest& r) { set_header(r, cb_header, ""); },
                 "Tessaryn-Callback header value must be a numeric string"},
        PostCase{"MissingErrorCallback", [](SchemeRequest& r) { remove_header(r, err_header); },
                 "missing Tessaryn-Error header"},
        PostCase{"ErrorCallbackNotNumeric",
                 [](SchemeRequest& r) { set_header(r, err_header, "0x10"); },
                 "Tessaryn-Error header value must be a numeric string"},
        PostCase{"UnsupportedContentType",
                 [](SchemeRequest& r) { set_header(r, "Content-Type", "text/html"); },
                 "content type text/html is not implemented"},
        PostCase{"BodyCheckedLast",
                 [](SchemeRequest& r) {
                     // text/html is a well-formed media type and passes the early syntax check. It
                     // is refused only once the body is to be read, so the missing header answers
                     // first; the row above shows the other message when the headers are complete.
                     set_header(r, "Content-Type", "text/html");
                     remove_header(r, err_header);
                 },
                 "missing Tessaryn-Error header"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PostParsing, ReadsCommandIdsLabelsAndBodies) {
    auto json = parse_ipc_post(valid_post());
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->command, "plugin:window|title");
    EXPECT_EQ(json->callback, 12u);
    EXPECT_EQ(json->error, 4294967295u);
    EXPECT_EQ(json->invoke_key, "k3y");
    EXPECT_EQ(json->page_url, "https://play.tessaryn.example");
    // std::get throws if the body holds the other alternative, so this also checks that the
    // content type chose JSON.
    EXPECT_EQ(std::get<nlohmann::json>(json->body), nlohmann::json({{"label", "main"}}));

    SchemeRequest bytes = valid_post();
    bytes.uri = "ipc://localhost/caf%C3%A9%FF?query#fragment";
    set_header(bytes, "Content-Type", "application/octet-stream");
    // The length is given because the text starts with a zero byte; without it the string would
    // come out empty. The lone "{" would not parse as JSON, so success shows that the body was
    // taken as bytes.
    bytes.body = std::string("\x00\xFF{", 3);
    auto raw = parse_ipc_post(bytes);
    ASSERT_TRUE(raw.has_value());
    // Invalid UTF-8 in the id becomes U+FFFD; the query and fragment are not part of it.
    EXPECT_EQ(raw->command, "caf\xC3\xA9\xEF\xBF\xBD");
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw->body),
              (std::vector<std::uint8_t>{0x00, 0xFF, '{'}));
}

TEST(PostParsing, MalformedJsonBodyAnswersWithTheParsersMessage) {
    SchemeRequest request = valid_post();
    request.body = "{\"label\":";
    auto parsed = parse_ipc_post(request);
    ASSERT_FALSE(parsed.has_value());
    // Only this part is checked, as the rest of the message is the JSON parser's own wording.
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
}

struct ChannelCase {
    const char* name;
    const char* text;
    // Searched for within the message, unlike the error of PostCase, which must match in full.
    const char* error;  // empty: parses
};

class ChannelParsing : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelParsing, AcceptsOnlyWellFormedMessages) {
    auto parsed = parse_channel_message(GetParam().text);
    // The empty case needs its own branch: a search for an empty text succeeds at position 0 and
    // would accept any error.
    if (std::string_view(GetParam().error).empty()) {
        EXPECT_TRUE(parsed.has_value()) << parsed.error();
    } else {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_NE(parsed.error().find(GetParam().error), std::string::npos) << parsed.error();
    }
}

// Payload and options may be left out, the invoke key may not. Ids must be whole numbers that fit
// 32 unsigned bits: -1, 1.5 and 4294967296 are each refused, the last being one above the limit.
INSTANTIATE_TEST_SUITE_P(
    Messages, ChannelParsing,
    ::testing::Values(
        ChannelCase{"Valid",
                    R"({"cmd":"plugin:window|title","callback":1,"error":2,"payload":{},
                        "options":{"headers":{"X-A":"b"},"customSchemeFailed":true},
                        "invokeKey":"k"})",
                    ""},
        ChannelCase{"NoPayloadNoOptions", R"({"cmd":"c","callback":1,"error":2,"invokeKey":"k"})",
                    ""},
        ChannelCase{"NotJson", "{cmd:", "parse error"},
        ChannelCase{"NotAnObject", "[1,2]", "must be a JSON object"},
        ChannelCase{"MissingCmd", R"({"callback":1,"error":2,"invokeKey":"k"})", "`cmd`"},
        ChannelCase{"CmdNotString", R"({"cmd":5,"callback":1,"error":2,"invokeKey":"k"})",
                    "`cmd` must be a string"},
        ChannelCase{"CallbackNegative", R"({"cmd":"c","callback":-1,"error":2,"invokeKey":"k"})",
                    "`callback`"},
        ChannelCase{"CallbackFraction", R"({"cmd":"c","callback":1.5,"error":2,"invokeKey":"k"})",
                    "`callback`"},
        ChannelCase{"ErrorTooLarge",
                    R"({"cmd":"c","callback":1,"error":4294967296,"invokeKey":"k"})", "`error`"},
        ChannelCase{"MissingInvokeKey", R"({"cmd":"c","callback":1,"error":2})", "`invokeKey`"},
        ChannelCase{
            "HeaderNotString",
            R"({"cmd":"c","callback":1,"error":2,"invokeKey":"k","options":{"headers":{"a":1}}})",
            "header a must be a string"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ChannelParsing, ReadsEveryMember) {
    auto parsed = parse_channel_message(
        R"({"cmd":"plugin:path|join","callback":7,"error":8,"payload":[1,2],
            "options":{"headers":{"X-A":"b"}},"invokeKey":"secret"})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->command, "plugin:path|join");
    EXPECT_EQ(parsed->callback, 7u);
    EXPECT_EQ(parsed->error, 8u);
    EXPECT_EQ(parsed->invoke_key, "secret");
    // The payload stays a JSON array here, although its numbers would fit into bytes.
    EXPECT_EQ(std::get<nlohmann::json>(parsed->body), nlohmann::json::array({1, 2}));
    // Stops the test before the element accesses below if the list is empty.
    ASSERT_EQ(parsed->headers.size(), 1u);
    EXPECT_EQ(parsed->headers[0].name, "X-A");
    EXPECT_EQ(parsed->headers[0].value, "b");
}

}  // namespace
}  // namespace tessaryn::bridge
