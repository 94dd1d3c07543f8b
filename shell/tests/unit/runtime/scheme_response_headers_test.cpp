#include "runtime/scheme_response_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/print_to.h"

namespace tessaryn::runtime {
namespace {

using namespace std::string_literals;  // for "...\0..."s: texts that hold NUL
using Headers = std::vector<Header>;

struct HeadersCase {
    const char* name;
    Headers given;
    std::optional<std::string> content_type;
    Headers passed;  // the headers the engine gets
};

using test::PrintTo;

class EngineResponseHeadersTest : public ::testing::TestWithParam<HeadersCase> {};

TEST_P(EngineResponseHeadersTest, SetsWhatTheEngineMayBeGiven) {
    const HeadersCase& row = GetParam();
    const EngineResponseHeaders answer = engine_response_headers(row.given);
    EXPECT_EQ(answer.content_type, row.content_type);
    EXPECT_EQ(answer.headers, row.passed);
}

const Headers cors = {{"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Expose-Headers", "Tessaryn-Ipc-Response"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineResponseHeadersTest,
    ::testing::Values(
        HeadersCase{"None", {}, std::nullopt, {}},
        HeadersCase{"NoContentType", cors, std::nullopt, cors},
        HeadersCase{"ContentType",
                    {{"Content-Type", "text/html; charset=utf-8"}},
                    "text/html; charset=utf-8",
                    {{"Content-Type", "text/html; charset=utf-8"}}},
        HeadersCase{"NameInLowerCase",
                    {{"content-type", "application/json"}},
                    "application/json",
                    {{"content-type", "application/json"}}},
        HeadersCase{"NameInMixedCase",
                    {{"CONTENT-type", "image/png"}},
                    "image/png",
                    {{"CONTENT-type", "image/png"}}},
        HeadersCase{"AmongOthers",
                    {{"Tessaryn-Ipc-Response", "ok"},
                     {"Content-Type", "application/octet-stream"},
                     {"Access-Control-Allow-Origin", "*"}},
                    "application/octet-stream",
                    {{"Tessaryn-Ipc-Response", "ok"},
                     {"Content-Type", "application/octet-stream"},
                     {"Access-Control-Allow-Origin", "*"}}},
        HeadersCase{"FirstContentTypeWins",
                    {{"Content-Type", "text/plain"}, {"Content-Type", "text/html"}},
                    "text/plain",
                    {{"Content-Type", "text/plain"}, {"Content-Type", "text/html"}}},
        // The first Content-Type decides even when its value is refused.
        HeadersCase{"RefusedFirstHidesLater",
                    {{"Content-Type", "text/html\x01"}, {"Content-Type", "text/plain"}},
                    std::nullopt,
                    {{"Content-Type", "text/html\x01"}, {"Content-Type", "text/plain"}}},
        HeadersCase{"TabInContentType",
                    {{"Content-Type", "text/plain;\tcharset=utf-8"}},
                    "text/plain;\tcharset=utf-8",
                    {{"Content-Type", "text/plain;\tcharset=utf-8"}}},
        HeadersCase{"EmptyContentType", {{"Content-Type", ""}}, "", {{"Content-Type", ""}}},
        HeadersCase{"NonAsciiContentType",
                    {{"Content-Type", "text/plain; name=\xc3\xa9"}},
                    std::nullopt,
                    {{"Content-Type", "text/plain; name=\xc3\xa9"}}},
        HeadersCase{"DeleteInContentType",
                    {{"Content-Type", "text/plain\x7f"}},
                    std::nullopt,
                    {{"Content-Type", "text/plain\x7f"}}},
        HeadersCase{"LineBreakInContentType",
                    {{"Content-Type", "text/plain\r\nX-Injected: 1"}},
                    std::nullopt,
                    {}},
        HeadersCase{"NulInContentType", {{"Content-Type", "text/html\0;"s}}, std::nullopt, {}},
        HeadersCase{"SimilarNamesAreNotContentType",
                    {{"X-Content-Type-Options", "nosniff"},
                     {"Content-Type-Extra", "a/b"},
                     {"ContentType", "c/d"}},
                    std::nullopt,
                    {{"X-Content-Type-Options", "nosniff"},
                     {"Content-Type-Extra", "a/b"},
                     {"ContentType", "c/d"}}},
        HeadersCase{"RefusedNamesLeftOut",
                    {{"", "empty"},
                     {"Bad Name", "space"},
                     {"Bad\tName", "tab"},
                     {"Bad:Name", "colon"},
                     {"Bad\rName", "cr"},
                     {"Bad\nName", "lf"},
                     {"Bad\0Name"s, "nul"},
                     {"Good-Name", "kept"}},
                    std::nullopt,
                    {{"Good-Name", "kept"}}},
        HeadersCase{"RefusedValuesLeftOut",
                    {{"A", "cr\r"}, {"B", "lf\n"}, {"C", "nul\0"s}, {"D", "tab\tkept"}},
                    std::nullopt,
                    {{"D", "tab\tkept"}}},
        // What the HTTP library takes as it is: other control characters, bytes above ASCII,
        // an empty value, and duplicates in their order.
        HeadersCase{"OtherValuesKept",
                    {{"Set-Cookie", "a=1"},
                     {"Set-Cookie", "b=2"},
                     {"X-Control", "\x01"},
                     {"X-Utf8", "\xc3\xa9"},
                     {"X-Empty", ""}},
                    std::nullopt,
                    {{"Set-Cookie", "a=1"},
                     {"Set-Cookie", "b=2"},
                     {"X-Control", "\x01"},
                     {"X-Utf8", "\xc3\xa9"},
                     {"X-Empty", ""}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::runtime
