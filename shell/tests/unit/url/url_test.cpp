// What the conformance data does not show: the getters that the web's URL API lacks, input that
// is not UTF-8, bases whose serialisation differs from their components, and regressions.
#include "url/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tessaryn::url {
namespace {

struct Shape {
    const char* name;
    const char* input;
    bool has_host;
    const char* hostname;
    // Empty when the URL names no port or names its scheme's default; port 0 is a real value and
    // differs from that.
    std::optional<std::uint16_t> port;
    bool special;
    bool opaque_path;
};

TEST(Url, ShapeGettersTellNullFromEmpty) {
    // In the last row the path is "//not-a-host/" and there is no host. The "/." in front keeps
    // the path from being read as an authority.
    const Shape cases[] = {
        {"NullHost", "mailto:someone", false, "", std::nullopt, false, true},
        {"EmptyOpaqueHost", "sc://", true, "", std::nullopt, false, false},
        {"EmptyFileHost", "file:///p", true, "", std::nullopt, true, false},
        {"PortKept", "https://a:8443/", true, "a", 8443, true, false},
        {"DefaultPortDropped", "https://a:443/", true, "a", std::nullopt, true, false},
        {"PortZero", "http://a:0/", true, "a", 0, true, false},
        {"PathLikeAuthority", "web+demo:/.//not-a-host/", false, "", std::nullopt, false, false},
    };
    for (const Shape& c : cases) {
        const auto url = parse(c.input);
        ASSERT_TRUE(url) << c.name;
        EXPECT_EQ(url->has_host(), c.has_host) << c.name;
        EXPECT_EQ(url->hostname(), c.hostname) << c.name;
        EXPECT_EQ(url->port_number(), c.port) << c.name;
        EXPECT_EQ(url->is_special(), c.special) << c.name;
        EXPECT_EQ(url->has_opaque_path(), c.opaque_path) << c.name;
    }
}

struct Resolution {
    const char* name;
    const char* base;
    const char* input;
    const char* href;
};

TEST(Url, ResolvesAgainstBasesWithEveryPart) {
    // For DotMarkerNoLongerNeeded the base path has the segments "", "not-a-host" and "". The file
    // name goes first, then each ".." removes one more, which leaves "/x". That no longer starts
    // with two slashes, so the marker disappears. An opaque base such as mailto:x?y#z can only be
    // combined with a fragment.
    const Resolution cases[] = {
        // The base's "/." belongs to its serialisation, not to its path.
        {"BaseWithDotMarker", "web+demo:/.//not-a-host/", "x", "web+demo:/.//not-a-host/x"},
        {"DotMarkerNoLongerNeeded", "web+demo:/.//not-a-host/", "../../x", "web+demo:/x"},
        {"DotMarkerKeptWithQuery", "web+demo:/.//h/", "?q", "web+demo:/.//h/?q"},
        {"BaseFragmentDropped", "http://a/b?c#d", "", "http://a/b?c"},
        {"BaseQueryReplaced", "http://a/b?c#d", "?e", "http://a/b?e"},
        {"BaseCredentialsAndPortKept", "http://u:p@a:81/b/c", "d", "http://u:p@a:81/b/d"},
        {"OpaqueBaseTakesFragment", "mailto:x?y#z", "#f", "mailto:x?y#f"},
        {"FileBaseDriveLetterKept", "file:///C:/a/b", "/x", "file:///C:/x"},
    };
    for (const Resolution& c : cases) {
        const auto base = parse(c.base);
        ASSERT_TRUE(base) << c.name;
        const auto url = parse(c.input, &*base);
        ASSERT_TRUE(url) << c.name << ": " << url.error().message;
        EXPECT_EQ(url->href(), c.href) << c.name;
        // The serialisation must parse back to itself without a base, which would fail if a needed
        // "/." were lost.
        EXPECT_EQ(parse(url->href())->href(), url->href()) << c.name;
    }
}

TEST(Url, InputThatIsNotUtf8IsReadWithReplacementCharacters) {
    // FF can't start a sequence and C3 lacks its second byte, so each becomes one U+FFFD,
    // percent-encoded as EF BF BD.
    const auto path = parse("http://a/\xFF\xC3");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->pathname(), "/%EF%BF%BD%EF%BF%BD");
    // U+FFFD is not allowed in a domain.
    EXPECT_FALSE(parse("http://a\xFF.com/"));
    // The host of a special URL is percent-decoded before it is checked, so the escaped byte fails
    // like the raw one above.
    EXPECT_FALSE(parse("http://a%FF.com/"));
    // The scheme sc is not special, so its host is opaque: replacement characters are
    // percent-encoded there instead of being refused.
    const auto opaque = parse("sc://\xE0\x80/");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->hostname(), "%EF%BF%BD%EF%BF%BD");
}

// percent-encoding.json, UTF-8 column: the query of a special URL and the fragment.
TEST(Url, PercentEncodingOfQueryAndFragmentMatchesConformanceData) {
    std::ifstream file(std::string(TESSARYN_TEST_DATA_DIR) + "/wpt-url/percent-encoding.json");
    const auto cases = nlohmann::json::parse(file);
    int checked = 0;
    for (const auto& test : cases) {
        // Entries of the array that are not objects carry no test case.
        if (!test.is_object()) {
            continue;
        }
        const std::string input = test["input"].get<std::string>();
        const std::string output = test["output"]["utf-8"].get<std::string>();
        // One parse covers both parts, which works only while no input contains "#", as the first
        // one ends the query.
        const auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->search(), "?" + output) << input;
        EXPECT_EQ(url->hash(), "#" + output) << input;
        ++checked;
    }
    // An exact count, so that the test can't pass by skipping cases; it has to follow the data
    // file when that changes.
    EXPECT_EQ(checked, 7);
}

TEST(Url, ErrorsSayWhy) {
    const char* cases[] = {"",
                           "x",
                           "http://",
                           "http://a:99999/",
                           "http://a:b/",
                           "http://[::1/",
                           "http://a b/",
                           "http://1.2.3.256/",
                           "http://user@/"};
    for (const char* input : cases) {
        const auto url = parse(input);
        ASSERT_FALSE(url) << input;
        EXPECT_FALSE(url.error().message.empty()) << input;
    }
}

// The part after "blob:" is parsed as a URL of its own, and its origin is used only for http and
// https. A file or ws URL, or text that does not parse, gives the opaque origin, written "null".
TEST(Url, BlobOriginIsThatOfItsWebPath) {
    EXPECT_EQ(parse("blob:https://a.example:8443/x")->origin(), "https://a.example:8443");
    EXPECT_EQ(parse("blob:file:///x")->origin(), "null");
    EXPECT_EQ(parse("blob:ws://a/x")->origin(), "null");
    EXPECT_EQ(parse("blob:not a url")->origin(), "null");
}

}  // namespace
}  // namespace tessaryn::url
