/*
 * Checks both parts of the policy step: DirectiveMap, which reads a policy into directives and
 * writes it back, and apply_policy(), which replaces nonce placeholders in a page and adds nonces
 * and digests to the policy. A counting nonce source makes the draws visible in the expected
 * texts, so their order is checked too. The last tests turn to the random source itself and to its
 * failure.
 */
#include "assets/csp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaryn::assets {
namespace {

// Nonces 1, 2, 3, ... so expected texts can be written out.
NonceSource counting_nonces() {
    // The lambda keeps its own counter, so each call of counting_nonces() gives a source that
    // starts again at 1, and no case depends on the one before.
    return [next = std::uint64_t{0}]() mutable { return ++next; };
}

const std::string style = std::string(style_nonce_placeholder);
const std::string script = std::string(script_nonce_placeholder);
constexpr HashSource script_digest{HashKind::Script, "'sha256-AAAA'"};
constexpr HashSource style_digest{HashKind::Style, "'sha256-BBBB'"};

TEST(DirectiveMap, ParsesAndWritesPoliciesBack) {
    struct Case {
        const char* name;
        std::string_view policy;
        std::string_view written;
    };
    // Two rules explain the odd spacing. Sources are split at single spaces, so a double space
    // holds an empty source. A directive is written as name, space, sources, so an empty one is a
    // lone space: "a x;" gives "a x" and " ", joined by "; ".
    const Case cases[] = {
        {"one directive", "default-src 'self'", "default-src 'self'"},
        {"pieces are trimmed", " a x ;\tb y\n", "a x; b y"},
        {"two spaces keep an empty source", "a x  y", "a x  y"},
        {"a repeated name replaces the earlier sources in place", "a x; b y; a z", "a z; b y"},
        {"a trailing ; gives an empty directive", "a x;", "a x;  "},
        {"a name without sources", "upgrade-insecure-requests", "upgrade-insecure-requests "},
        {"empty", "", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DirectiveMap::parse(c.policy).serialise(), c.written);
    }
}

TEST(PolicyStep, FillsNoncesAndAddsThemWithTheDigests) {
    struct Case {
        const char* name;
        std::string page;
        std::string_view configured;
        std::vector<HashSource> hashes;
        std::string page_after;
        std::string_view policy;
    };
    const std::vector<HashSource> no_hashes;
    // Script placeholders draw first wherever they stand in the page: style followed by script
    // becomes "21", since the script took 1. In the policy, nonces come before digests, a
    // directive that is needed but missing is added at the end with 'self', and an existing one
    // gains 'self' just where it is absent.
    const Case cases[] = {
        {"style nonce and script digest",
         "<style nonce=\"" + style + "\">",
         "script-src 'self' https://a; style-src 'self' 'unsafe-inline'",
         {script_digest},
         "<style nonce=\"1\">",
         "script-src 'self' https://a 'sha256-AAAA'; style-src 'self' 'unsafe-inline' 'nonce-1'"},
        {"two style elements, nonces in page order", style + "|" + style, "style-src 'self'",
         no_hashes, "1|2", "style-src 'self' 'nonce-1' 'nonce-2'"},
        {"placeholders without overlap", style + style, "style-src 'self'", no_hashes, "12",
         "style-src 'self' 'nonce-1' 'nonce-2'"},
        {"script nonces before script digests",
         script,
         "script-src 'self'",
         {script_digest},
         "1",
         "script-src 'self' 'nonce-1' 'sha256-AAAA'"},
        {"script nonces are drawn before style nonces", style + script, "default-src 'self'",
         no_hashes, "21",
         "default-src 'self'; script-src 'self' 'nonce-1'; style-src 'self' 'nonce-2'"},
        {"missing style-src is created with 'self'", style, "default-src 'self'", no_hashes, "1",
         "default-src 'self'; style-src 'self' 'nonce-1'"},
        {"'self' is added where absent",
         "",
         "script-src https://a",
         {script_digest},
         "",
         "script-src https://a 'self' 'sha256-AAAA'"},
        {"digests may repeat, 'self' may not",
         "",
         "script-src 'self' 'sha256-AAAA'",
         {script_digest},
         "",
         "script-src 'self' 'sha256-AAAA' 'sha256-AAAA'"},
        {"style digests go to style-src",
         "",
         "style-src 'self'",
         {style_digest, script_digest},
         "",
         "style-src 'self' 'sha256-BBBB'; script-src 'self' 'sha256-AAAA'"},
        {"nothing to add leaves the policy as configured", "<p>",
         "script-src https://a; style-src x", no_hashes, "<p>",
         "script-src https://a; style-src x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PolicyOutput output = apply_policy(c.page, c.configured, c.hashes, counting_nonces());
        EXPECT_EQ(output.page, c.page_after);
        EXPECT_EQ(output.policy, c.policy);
    }
}

TEST(PolicyStep, NoncesAreWrittenInDecimalUpToTwentyDigits) {
    // The largest 64-bit value, 2^64 - 1, has twenty digits; a signed conversion would turn it
    // into -1.
    const NonceSource largest = [] { return std::uint64_t{18446744073709551615u}; };
    const PolicyOutput output = apply_policy(style, "style-src 'self'", {}, largest);
    EXPECT_EQ(output.page, "18446744073709551615");
    EXPECT_EQ(output.policy, "style-src 'self' 'nonce-18446744073709551615'");
}

TEST(Nonces, ComeFromTheRandomSource) {
    // Two draws of 64 random bits are equal with probability 2^-64.
    EXPECT_NE(draw_nonce(), draw_nonce());
}

TEST(NoncesDeathTest, AFailingRandomSourceStopsTheProgram) {
    // EXPECT_DEATH runs the call in a child process and matches what it prints on standard error;
    // nullopt stands for a failed draw.
    EXPECT_DEATH(nonce_or_stop(std::nullopt), "failed to get random bytes");
}

}  // namespace
}  // namespace tessaryn::assets
