// Resolution rules over small fixture tables; embedded_pages_test.cpp covers the real pages.
#include "assets/app_scheme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/csp.h"
#include "assets/key_hash.h"
#include "test_support.h"

namespace tessaryn::assets {
namespace {

using testing::FixtureTable;
using Headers = std::vector<Header>;

constexpr std::string_view origin = "tessaryn://localhost";

// A query or fragment is cut at whichever of "?" and "#" comes first, so "/a#b?c" gives "/a".
// Percent-encoding stays, because decoding belongs to the resolution step, and an origin with
// nothing after it gives "/".
TEST(RequestPath, KeepsOnlyThePathUnderTheAppLocalOrigin) {
    struct Case {
        const char* name;
        std::string_view uri;
        std::string_view path;
    };
    const Case cases[] = {
        {"start url without a path", "tessaryn://localhost", "/"},
        {"root", "tessaryn://localhost/", "/"},
        {"file", "tessaryn://localhost/favicon.svg", "/favicon.svg"},
        {"query", "tessaryn://localhost/index.html?x=1", "/index.html"},
        {"fragment", "tessaryn://localhost/index.html#top", "/index.html"},
        {"query without a path", "tessaryn://localhost?x=1", "/"},
        {"fragment before a query", "tessaryn://localhost/a#b?c", "/a"},
        {"percent-encoding is kept for resolution", "tessaryn://localhost/%66avicon.svg",
         "/%66avicon.svg"},
        {"two slashes", "tessaryn://localhost//", "//"},
        {"another host", "tessaryn://other/index.html", ""},
        {"another scheme", "https://localhost/index.html", ""},
        {"not a URI", "index.html", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request_path(c.uri), c.path);
    }
}

// Gives each test a fresh recording sink and settings with a fixed policy and nonce, so bodies,
// headers and log records can be compared with literal texts.
class Resolution : public ::testing::Test {
  protected:
    void SetUp() override { m_logs = test::install_recording_sink(); }

    // The settings hold a pointer to the fixture's table, so the fixture must outlive them; the
    // tests keep it in a local variable.
    AssetSettings settings(const FixtureTable& table) const {
        AssetSettings settings;
        settings.table = &table.table();
        settings.content_security_policy = "style-src 'self'";
        // A constant nonce makes the filled page and policy predictable: the placeholder becomes 7
        // and the policy gains 'nonce-7'.
        settings.nonces = [] { return std::uint64_t{7}; };
        return settings;
    }

    // Filters by level and keeps the order of logging. The target is checked on the way, so a
    // record of this level with another target fails the calling test.
    std::vector<std::string> messages(logging::Level level) const {
        std::vector<std::string> found;
        for (const testing::Record& record : m_logs->records()) {
            if (record.level == level) {
                EXPECT_EQ(record.target, "tessaryn_assets");
                found.push_back(record.message);
            }
        }
        return found;
    }

    std::shared_ptr<testing::RecordingSink> m_logs;
};

const std::string styled_page =
    "<!DOCTYPE html><style nonce=\"" + std::string(style_nonce_placeholder) + "\"></style>";

// The tries for a name are the name itself, then with .html, then with /index.html, and last
// index.html, after one trailing slash is removed and percent-encoding is decoded. Each miss logs
// a Debug record that names the next try, so the records prove the path taken, not just the body
// reached.
TEST_F(Resolution, TriesTheNameThenHtmlThenIndexThenTheStartPage) {
    const FixtureTable table({{"/index.html", "start"},
                              {"/about.html", "about page"},
                              {"/docs/index.html", "docs page"},
                              {"/a.txt", "plain"}});
    struct Case {
        const char* name;
        std::string_view path;
        std::string_view body;
        std::vector<std::string> debug_records;
    };
    // "/a.txt//" loses one slash and becomes "a.txt/", which is not a key, so the later tries
    // carry the other slash along and the start page answers. A lone 0xFF byte is not valid UTF-8,
    // so "/%FF" is looked up as U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {"exact name", "/a.txt", "plain", {}},
        {"empty path is index.html", "", "start", {}},
        {"one trailing slash goes", "/a.txt/", "plain", {}},
        {"only one trailing slash goes",
         "/a.txt//",
         "start",
         {"Asset `a.txt/` not found; fallback to a.txt/.html",
          "Asset `a.txt/` not found; fallback to a.txt//index.html",
          "Asset `a.txt/` not found; fallback to index.html"}},
        {"second try", "/about", "about page", {"Asset `about` not found; fallback to about.html"}},
        {"third try",
         "/docs/",
         "docs page",
         {"Asset `docs` not found; fallback to docs.html",
          "Asset `docs` not found; fallback to docs/index.html"}},
        {"percent-decoded",
         "/%61bout",
         "about page",
         {"Asset `about` not found; fallback to about.html"}},
        {"invalid UTF-8 becomes U+FFFD",
         "/%FF",
         "start",
         {"Asset `\xEF\xBF\xBD` not found; fallback to \xEF\xBF\xBD.html",
          "Asset `\xEF\xBF\xBD` not found; fallback to \xEF\xBF\xBD/index.html",
          "Asset `\xEF\xBF\xBD` not found; fallback to index.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink for each case, as the records of the case before would otherwise be counted
        // again.
        m_logs = test::install_recording_sink();
        auto answer = resolve_asset(c.path, settings(table));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->body, c.body);
        EXPECT_EQ(messages(logging::Level::Debug), c.debug_records);
    }
}

TEST_F(Resolution, HtmlIsRecognisedByTheKeyFoundAndTypedByTheNameAsked) {
    const FixtureTable table({{"/index.html", styled_page}, {"/notes.txt.html", "some notes"}});
    // Found as "/notes.txt.html": an HTML page with a policy; asked as "notes.txt": its type
    // comes from that name, as the body has no signature.
    auto notes = resolve_asset("/notes.txt", settings(table));
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->mime_type, "text/plain");
    // This page has no nonce placeholder, so the policy comes back without a nonce.
    EXPECT_EQ(notes->policy, "style-src 'self'");

    auto page = resolve_asset("/index.html", settings(table));
    ASSERT_TRUE(page.has_value());
    // The same nonce must stand in the page and in the policy, or a browser would refuse the style
    // element.
    EXPECT_EQ(page->body, "<!DOCTYPE html><style nonce=\"7\"></style>");
    EXPECT_EQ(page->policy, "style-src 'self' 'nonce-7'");
}

TEST_F(Resolution, HtmlWithInvalidUtf8IsRepairedAndOtherBodiesAreNot) {
    // 0xC3 opens a two-byte sequence that "(" cannot continue, so in HTML that one byte becomes
    // U+FFFD and the "(" survives. The .bin body holds the same two bytes and must come back
    // untouched.
    const FixtureTable table({{"/index.html", "<p>\xC3("}, {"/raw.bin", "\xC3("}});
    EXPECT_EQ(resolve_asset("/", settings(table))->body, "<p>\xEF\xBF\xBD(");
    EXPECT_EQ(resolve_asset("/raw.bin", settings(table))->body, "\xC3(");
}

TEST_F(Resolution, WithoutAConfiguredPolicyHtmlIsServedAsStored) {
    const FixtureTable table({{"/index.html", styled_page}});
    AssetSettings no_policy = settings(table);
    no_policy.content_security_policy = std::nullopt;
    auto page = resolve_asset("/", no_policy);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->body, styled_page);
    EXPECT_EQ(page->policy, std::nullopt);
}

// A missing asset answers 500, not 404. The response body and the Error record share one text,
// which holds the name asked for without its leading slash.
TEST_F(Resolution, NothingFoundIsA500WithTheNameAndAnErrorRecord) {
    struct Case {
        const char* name;
        std::vector<FixtureTable::Entry> entries;
    };
    const Case cases[] = {
        {"no start page", {{"/other.html", "x"}}},
        {"an undecodable body counts as missing", {{"/index.html", "not brotli", {}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_logs = test::install_recording_sink();
        const FixtureTable table(c.entries);
        const AssetResponse response =
            answer_app_request("tessaryn://localhost/about", origin, settings(table));
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.headers,
                  (Headers{{"Content-Type", "text/plain"},
                           {"Access-Control-Allow-Origin", std::string(origin)}}));
        EXPECT_EQ(response.body, "asset not found: about");
        EXPECT_EQ(messages(logging::Level::Error),
                  std::vector<std::string>{"asset not found: about"});
        // The misses of about, about.html and about/index.html each announce a next try; the miss
        // of index.html has none left and gives the Error record instead.
        EXPECT_EQ(messages(logging::Level::Debug).size(), 3u);
    }
}

// "/a.css" exists as a key but its body cannot be decoded, so the search goes on through
// a.css.html and a.css/index.html to index.html, as if the key were absent.
TEST_F(Resolution, AnUndecodableBodyFallsThroughToTheNextTry) {
    const FixtureTable table({{"/index.html", "start"}, {"/a.css", "broken", {}, true}});
    auto answer = resolve_asset("/a.css", settings(table));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, "start");
}

// Headers are compared as a list, so their order counts: the configured extras, then the allowed
// origin, the content type and, for HTML, the policy.
TEST_F(Resolution, AnswerHeadersComeInOrderWithExtraHeadersFirst) {
    const FixtureTable table({{"/index.html", styled_page}, {"/a.css", "p {}"}});
    AssetSettings with_extra = settings(table);
    const std::pair<std::string_view, std::string_view> extra[] = {{"X-One", "1"}, {"X-Two", "2"}};
    with_extra.extra_headers = extra;

    const AssetResponse page = answer_app_request("tessaryn://localhost", "null", with_extra);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers, (Headers{{"X-One", "1"},
                                     {"X-Two", "2"},
                                     {"Access-Control-Allow-Origin", "null"},
                                     {"Content-Type", "text/html"},
                                     {"Content-Security-Policy", "style-src 'self' 'nonce-7'"}}));

    const AssetResponse css = answer_app_request("tessaryn://localhost/a.css", origin, with_extra);
    // No Content-Security-Policy here although the settings have one, as a stylesheet is not an
    // HTML page.
    EXPECT_EQ(css.headers, (Headers{{"X-One", "1"},
                                    {"X-Two", "2"},
                                    {"Access-Control-Allow-Origin", std::string(origin)},
                                    {"Content-Type", "text/css"}}));
    EXPECT_EQ(css.body, "p {}");
}

TEST_F(Resolution, AnInvalidHeaderValueTurnsTheAnswerInto500) {
    const FixtureTable table({{"/index.html", styled_page}});
    AssetSettings broken_policy = settings(table);
    // The line break would end the header and let the rest pass as a header of its own, so the
    // whole answer becomes a 500 that names the header and carries nothing of the page.
    broken_policy.content_security_policy = "style-src 'self'\r\nX-Injected: 1";
    const AssetResponse response =
        answer_app_request("tessaryn://localhost/", origin, broken_policy);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.headers, (Headers{{"Content-Type", "text/plain"},
                                         {"Access-Control-Allow-Origin", std::string(origin)}}));
    EXPECT_EQ(response.body, "invalid value for header Content-Security-Policy");

    // A broken origin cannot be sent even in the failure answer, so it is left out there.
    const AssetResponse bad_origin =
        answer_app_request("tessaryn://localhost/", "tessaryn://local\nhost", settings(table));
    EXPECT_EQ(bad_origin.status, 500);
    EXPECT_EQ(bad_origin.headers, (Headers{{"Content-Type", "text/plain"}}));
    EXPECT_EQ(bad_origin.body, "invalid value for header Access-Control-Allow-Origin");
}

TEST(HeaderValue, AllowsVisibleTextSpacesAndTabsOnly) {
    struct Case {
        const char* name;
        std::string_view value;
        bool valid;
    };
    // The nul case states its length, 3, because a string_view made from a plain literal ends at
    // the first nul and would test just "a". Non-ASCII bytes such as C3 A9 pass, while 0x7F, the
    // delete character, does not.
    const Case cases[] = {
        {"text", "text/html; charset=utf-8", true},
        {"empty", "", true},
        {"tab", "a\tb", true},
        {"obs-text", "caf\xC3\xA9", true},
        {"line feed", "a\nb", false},
        {"carriage return", "a\rb", false},
        {"nul", std::string_view("a\0b", 3), false},
        {"delete", "a\x7F", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_header_value(c.value), c.valid);
    }
}

// The seed search that the generator and the fixture tables share.
TEST(PerfectHashSeed, GivesEveryKeyASlotOfItsOwn) {
    // The key count is rounded up to a power of two, at least 1: 3 keys get 4 slots, 8 keep 8 and
    // 9 need 16.
    EXPECT_EQ(slot_count_for(0), 1u);
    EXPECT_EQ(slot_count_for(1), 1u);
    EXPECT_EQ(slot_count_for(3), 4u);
    EXPECT_EQ(slot_count_for(8), 8u);
    EXPECT_EQ(slot_count_for(9), 16u);

    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("/page-" + std::to_string(i) + ".html");
    }
    // The views point into names, which must be complete by now: another push_back could move the
    // strings and leave the views dangling.
    const std::vector<std::string_view> keys(names.begin(), names.end());
    const std::size_t slot_count = slot_count_for(keys.size());
    const std::optional<std::uint32_t> seed = find_perfect_hash_seed(keys, slot_count);
    ASSERT_TRUE(seed);
    std::set<std::size_t> slots;
    for (const std::string_view key : keys) {
        // Masking with slot_count - 1 equals taking the remainder only because slot_count is a
        // power of two: 12 keys give 16 slots and the mask 15.
        slots.insert(key_hash(key, *seed) & (slot_count - 1));
    }
    EXPECT_EQ(slots.size(), keys.size());
    // The same key twice can never be told apart.
    const std::vector<std::string_view> twice{"/a", "/a"};
    EXPECT_EQ(find_perfect_hash_seed(twice, 2), std::nullopt);
}

}  // namespace
}  // namespace tessaryn::assets
