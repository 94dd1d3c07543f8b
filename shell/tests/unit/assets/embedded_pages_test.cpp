// The pages built into the program, served as the main window receives them.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "assets/app_scheme.h"
#include "assets/asset_table.h"
#include "assets/csp.h"
#include "assets/window_icon.h"
#include "config/config.h"
#include "test_support.h"

namespace tessaryn::assets {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The build passes this directory in as a macro, and the tests read the committed frontend files
// from it at run time, to compare them with what the program has built in.
const std::string frontend_dir = TESSARYN_FRONTEND_DIR;
constexpr std::string_view origin = "tessaryn://localhost";

// Replaces each occurrence from left to right and returns the new text. The search resumes behind
// the inserted text, so a replacement that itself holds `from` is not replaced again. `from` must
// not be empty: an empty string is found at every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Returns the value of the first header with exactly this name, compared case-sensitively. A
// missing header gives a marker text instead of an empty string, so that a header sent with an
// empty value can still be told from one that was not sent.
std::string header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return "<absent>";
}

bool has_header(const AssetResponse& response, std::string_view name) {
    return header(response, name) != "<absent>";
}

// Returns the first capture group of the first match, so `pattern` needs at least one group. No
// match and an empty capture both give an empty string.
std::string first_match(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// The name has to stand at the start of the policy or behind "; ", so it cannot match inside
// another directive's value. The value runs up to the next semicolon: in "default-src 'self';
// img-src data:", asking for img-src gives "data:". A directive that is not there gives an empty
// string.
std::string directive(const std::string& policy, const std::string& name) {
    return first_match(policy, "(?:^|; )" + name + " ([^;]*)");
}

// The committed start page with the site host filled in and `nonce` as its style nonce.
std::string expected_start_page(std::string_view nonce) {
    std::string page = testing::read_file(frontend_dir + "/index.html");
    page = replace_all(std::move(page), "__TESSARYN_SITE_APP_HOST__", config::site_app_host);
    return replace_all(std::move(page), style_nonce_placeholder, nonce);
}

// Computes the hash with GLib, apart from the code that made the table, and writes it in the form
// a policy uses: single quotes around "sha256-" and the Base64 text. The quotes are part of the
// source and have to be there for a comparison with the table.
std::string sha256_hash_source(const std::string& text) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
        g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    // A SHA-256 digest has 32 bytes. `length` goes in as the room in the buffer and comes back as
    // the number of bytes written. Reading the digest closes the checksum, so no further text can
    // be added to it afterwards.
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &length);
    std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(digest, length), &g_free);
    return "'sha256-" + std::string(base64.get()) + "'";
}

// Installs a recording log sink before each test, so that the records written while a request is
// answered can be read back from `m_logs`.
class EmbeddedPages : public ::testing::Test {
  protected:
    void SetUp() override { m_logs = test::install_recording_sink(); }
    std::shared_ptr<testing::RecordingSink> m_logs;
};

TEST_F(EmbeddedPages, TheStartUrlServesTheStartPageWithItsPolicy) {
    const AssetResponse response = answer_app_request("tessaryn://localhost", origin);
    ASSERT_EQ(response.status, 200);
    // The count is fixed and the headers are then read by position, so an added header or a
    // changed order fails here. It also has to stop the test, because the next lines index the
    // list.
    ASSERT_EQ(response.headers.size(), 3u);
    EXPECT_EQ(response.headers[0], (Header{"Access-Control-Allow-Origin", std::string(origin)}));
    EXPECT_EQ(response.headers[1], (Header{"Content-Type", "text/html"}));
    EXPECT_EQ(response.headers[2].name, "Content-Security-Policy");

    const std::string policy = response.headers[2].value;
    // The nonce differs from request to request, so it is read from the page and then used to
    // build the expected page and policy. Twenty digits are enough for the largest 64-bit number,
    // 18446744073709551615.
    const std::string nonce = first_match(response.body, "<style nonce=\"([0-9]{1,20})\">");
    ASSERT_FALSE(nonce.empty());
    EXPECT_EQ(response.body, expected_start_page(nonce));

    // Exactly one nonce source, in style-src, matching the page's style element.
    EXPECT_EQ(directive(policy, "style-src"), "'self' 'unsafe-inline' 'nonce-" + nonce + "'");
    EXPECT_EQ(std::regex_search(policy, std::regex("'nonce-.*'nonce-")), false);
    // script-src: the configured sources, "'self'" once, then the start page's digest.
    const std::span<const HashSource> digests = csp_hash_sources(page_table(), "/index.html");
    // Stops the test unless there is exactly one digest, because `digests[0]` is read next.
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_EQ(directive(policy, "script-src"), "'self' 'unsafe-inline' 'unsafe-eval' https://" +
                                                   std::string(config::site_app_host) + " " +
                                                   std::string(digests[0].source));
    // The other five directives as configured.
    for (const char* name : {"default-src", "connect-src", "img-src", "media-src", "font-src"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(directive(policy, name),
                  directive(std::string(config::content_security_policy), name));
    }
    // The header is the only channel: the page carries no policy of its own.
    EXPECT_EQ(response.body.find("http-equiv"), std::string::npos);
}

TEST_F(EmbeddedPages, TheDigestIsTheSha256OfTheServedInlineScript) {
    const std::string page = answer_app_request("tessaryn://localhost/", origin).body;
    const std::size_t open = page.find("<script>");
    const std::size_t close = page.find("</script>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    // "<script>" has 8 characters, so the text starts at open + 8 and is close - open - 8 long.
    // With the tags at 100 and 150, that takes 42 characters from 108. A browser hashes exactly
    // this text, line breaks included, so nothing may be trimmed.
    const std::string script = page.substr(open + 8, close - open - 8);
    // The script is served with the site host already filled in. The digest therefore has to be
    // taken over the filled-in text; a digest of the committed file with its placeholder would not
    // match.
    EXPECT_NE(script.find("const SITE = \"https://" + std::string(config::site_app_host) + "\";"),
              std::string::npos);

    const std::span<const HashSource> digests = csp_hash_sources(page_table(), "/index.html");
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_EQ(digests[0].kind, HashKind::Script);
    EXPECT_EQ(digests[0].source, sha256_hash_source(script));
    // An opening quote and "sha256-" make 8 characters, 32 bytes in Base64 make 44, and the
    // closing quote makes 1: 53 in all.
    EXPECT_EQ(digests[0].source.size(), 53u);
}

// Uses the default settings, so the nonces come from the program's own source. Each policy must
// name the nonce of the page it was sent with, since a browser would otherwise refuse the match
// between the two.
TEST_F(EmbeddedPages, TwoRequestsGetDifferentNonces) {
    const AssetResponse first = answer_app_request("tessaryn://localhost/", origin);
    const AssetResponse second = answer_app_request("tessaryn://localhost/", origin);
    const std::string first_nonce = first_match(first.body, "nonce=\"([0-9]+)\"");
    const std::string second_nonce = first_match(second.body, "nonce=\"([0-9]+)\"");
    EXPECT_NE(first_nonce, second_nonce);
    EXPECT_NE(header(first, "Content-Security-Policy").find("'nonce-" + first_nonce + "'"),
              std::string::npos);
    EXPECT_NE(header(second, "Content-Security-Policy").find("'nonce-" + second_nonce + "'"),
              std::string::npos);
}

TEST_F(EmbeddedPages, EveryUrlOfTheOriginIsAnsweredAsDescribed) {
    const std::string favicon = testing::read_file(frontend_dir + "/favicon.svg");
    const std::string touch_icon = testing::read_file(frontend_dir + "/apple-touch-icon.png");
    struct Case {
        const char* uri;
        std::string_view type;
        // Points at one of the file texts read above, which outlive the table.
        const std::string* body;  // nullptr: the start page
        bool policy;
    };
    // The rows show how a URL is reduced to an asset: query, fragment and a trailing slash do not
    // count, "%66" is decoded to "f", and the host is not compared. A path without an asset gets
    // the start page with status 200. Its type still depends on the requested name, which is why
    // missing.svg is the start page sent as image/svg+xml. The policy goes with the rows that
    // serve the start page and not with the icons.
    const Case cases[] = {
        {"tessaryn://localhost/", "text/html", nullptr, true},
        {"tessaryn://localhost/index.html", "text/html", nullptr, true},
        {"tessaryn://localhost/index.html?x=1", "text/html", nullptr, true},
        {"tessaryn://localhost/index.html#top", "text/html", nullptr, true},
        {"tessaryn://localhost/index.html/", "text/html", nullptr, true},
        {"tessaryn://localhost/favicon.svg", "image/svg+xml", &favicon, false},
        {"tessaryn://localhost/%66avicon.svg", "image/svg+xml", &favicon, false},
        {"tessaryn://localhost/apple-touch-icon.png", "image/png", &touch_icon, false},
        {"tessaryn://localhost/about", "text/html", nullptr, true},
        {"tessaryn://localhost/missing.png", "text/html", nullptr, true},
        {"tessaryn://localhost/missing.css", "text/html", nullptr, true},
        {"tessaryn://localhost/missing.svg", "image/svg+xml", nullptr, true},
        {"tessaryn://other/index.html", "text/html", nullptr, true},
    };
    AssetSettings fixed_nonce;
    // A constant nonce makes the answers repeatable, so one expected page built with "42" serves
    // all rows.
    fixed_nonce.nonces = [] { return std::uint64_t{42}; };
    const std::string start_page = expected_start_page("42");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const AssetResponse response = answer_app_request(c.uri, origin, fixed_nonce);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(header(response, "Content-Type"), c.type);
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(response.body, c.body != nullptr ? *c.body : start_page);
        EXPECT_EQ(has_header(response, "Content-Security-Policy"), c.policy);
        if (c.policy) {
            // A fallback answer carries the start page's nonce and digest too.
            const std::string policy = header(response, "Content-Security-Policy");
            EXPECT_NE(policy.find("'nonce-42'"), std::string::npos);
            EXPECT_NE(policy.find(csp_hash_sources(page_table(), "/index.html")[0].source),
                      std::string::npos);
        }
    }
}

TEST_F(EmbeddedPages, AboutWritesTheThreeFallbackRecords) {
    // The answer itself is not needed; the request is made for the records it leaves in the sink.
    answer_app_request("tessaryn://localhost/about", origin);
    std::vector<std::string> debug;
    for (const testing::Record& record : m_logs->records()) {
        // All records are collected, not just the expected ones, so an additional line from the
        // request would fail the comparison below, as would a different order of the fallbacks.
        EXPECT_EQ(record.level, logging::Level::Debug);
        debug.push_back(record.message);
    }
    EXPECT_EQ(debug,
              (std::vector<std::string>{"Asset `about` not found; fallback to about.html",
                                        "Asset `about` not found; fallback to about/index.html",
                                        "Asset `about` not found; fallback to index.html"}));
}

TEST(EmbeddedIcons, EmblemPathIsTheSameInThePageAndTheFavicon) {
    const std::string page = start_page();
    const std::string favicon = *find_asset(page_table(), "/favicon.svg");
    // The space before "d=" keeps the pattern from taking an attribute whose name merely ends in
    // d, such as id.
    const std::string path_data = first_match(favicon, "<path[^>]* d=\"([^\"]+)\"");
    ASSERT_FALSE(path_data.empty());
    EXPECT_NE(page.find("d=\"" + path_data + "\""), std::string::npos);
    // The page and the favicon hold the same transform but spell its numbers differently, "32" in
    // one and "32.0" in the other, so each is searched for its own text.
    EXPECT_NE(
        page.find("transform=\"translate(32,32) scale(0.548283) translate(-39.6875,-39.6875)\""),
        std::string::npos);
    EXPECT_NE(favicon.find("transform=\"translate(32.0,32.0) scale(0.548283) "
                           "translate(-39.6875,-39.6875)\""),
              std::string::npos);
}

// Chunk types and data of a PNG file, https://www.w3.org/TR/png/#5Chunk-layout
std::vector<std::pair<std::string, std::string>> png_chunks(const std::string& png) {
    std::vector<std::pair<std::string, std::string>> chunks;
    // The first chunk follows the 8-byte PNG signature.
    std::size_t at = 8;
    // A chunk takes at least 12 bytes: 4 for the length, 4 for the type and 4 for the checksum
    // behind the data. The checksum is skipped, not verified.
    while (at + 12 <= png.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(png[at + i]); };
        // The length is stored with its highest byte first. The top byte is widened before the
        // shift, so that a value of 128 or more does not run into the sign bit of an int.
        const std::size_t length =
            (std::size_t{byte(0)} << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        chunks.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
        // An IHDR chunk with 13 bytes of data that starts at 8 puts the next chunk at 8 + 12 + 13
        // = 33.
        at += 12 + length;
    }
    return chunks;
}

TEST(EmbeddedIcons, TouchIconIsA180PixelRgbaPngOnWhite) {
    const std::string png = *find_asset(page_table(), "/apple-touch-icon.png");
    const auto chunks = png_chunks(png);
    ASSERT_GE(chunks.size(), 3u);
    // 180 x 180, 8 bits, colour type 6 (RGBA), compression 0, filter 0, not interlaced.
    EXPECT_EQ(chunks[0].first, "IHDR");
    // 0xB4 is 180. The length 13 is given because the text holds NUL bytes, at which a plain
    // literal would end.
    EXPECT_EQ(chunks[0].second, std::string("\0\0\0\xB4\0\0\0\xB4\x08\x06\0\0\0", 13));
    const auto background = std::find_if(chunks.begin(), chunks.end(),
                                         [](const auto& chunk) { return chunk.first == "bKGD"; });
    ASSERT_NE(background, chunks.end());
    // For a colour image the background is three 16-bit samples, highest byte first. With 8-bit
    // channels white is 0x00FF in each of them.
    EXPECT_EQ(background->second, std::string("\0\xFF\0\xFF\0\xFF", 6));
}

TEST(WindowIcon, IsTheEmblemAt32PixelsInRgbaRowsTopToBottom) {
    const std::span<const std::uint8_t> rgba = window_icon_rgba();
    ASSERT_EQ(rgba.size(), 4096u);
    const auto pixel = [&](int x, int y) {
        // Rows follow each other without padding, four bytes to a pixel: (16, 1) starts at (1 * 32
        // + 16) * 4 = 192, and (31, 31) at 4092, the last four bytes.
        const std::size_t at = static_cast<std::size_t>(y * 32 + x) * 4;
        return std::vector<int>(rgba.begin() + static_cast<std::ptrdiff_t>(at),
                                rgba.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    };
    // Transparent outside the rounded corners, opaque violet inside, white at the emblem.
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(31, 31)[3], 0);
    EXPECT_EQ(pixel(16, 1), (std::vector<int>{0x5D, 0x00, 0xFF, 0xFF}));
    int white = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        const auto p = pixel(i % 32, i / 32);
        // Counts fully white, fully opaque pixels, so the blended ones at the edge of the emblem
        // do not add to it. The test asks for a lower bound and does not fix the exact shape.
        white += p == std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF} ? 1 : 0;
    }
    EXPECT_GT(white, 50);
}

}  // namespace
}  // namespace tessaryn::assets
