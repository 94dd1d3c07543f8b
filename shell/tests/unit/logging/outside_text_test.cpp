#include "logging/outside_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/print_to.h"

namespace tessaryn::logging {
namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string written;
};

using test::PrintTo;

class OutsideTextEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(OutsideTextEscape, NothingCanEndTheLine) {
    EXPECT_EQ(outside_text(GetParam().text), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideTextEscape,
    ::testing::Values(
        EscapeCase{"PlainAddressUnchanged", "https://outside.test/a?b=c#d",
                   "https://outside.test/a?b=c#d"},
        EscapeCase{"TurkishAndEmojiUnchanged", "güncelleme ğüşıöç 🎮", "güncelleme ğüşıöç 🎮"},
        EscapeCase{"ForgedRecord",
                   "x\n[2020-01-01][00:00:00][tessaryn_lib][INFO] güncelleme var: 9.9.9\n",
                   "x\\n[2020-01-01][00:00:00][tessaryn_lib][INFO] güncelleme var: 9.9.9\\n"},
        EscapeCase{"CarriageReturnAndTab", "a\r\tb", "a\\r\\tb"},
        EscapeCase{"OtherControls", std::string("a\0b\x1b[2Kc\x7f", 9), "a\\x00b\\x1b[2Kc\\x7f"},
        EscapeCase{"UnicodeLineBreaks",
                   "a\xC2\x85"
                   "b\xE2\x80\xA8"
                   "c\xE2\x80\xA9"
                   "d",
                   "a\\u0085b\\u2028c\\u2029d"},
        // An override that would show "exe.txt" as "txt.exe", an isolate and an embedding; the
        // marks that only set a direction (U+200E, U+200F) reverse nothing and stay.
        EscapeCase{"BidirectionalControls",
                   "a\xE2\x80\xAE"
                   "txt.exe\xE2\x80\xAC"
                   "b\xE2\x81\xA6"
                   "c\xE2\x81\xA9"
                   "d\xE2\x80\xAA"
                   "e\xE2\x81\xA8"
                   "f\xE2\x80\x8F"
                   "g",
                   "a\\u202etxt.exe\\u202cb\\u2066c\\u2069d\\u202ae\\u2068f\xE2\x80\x8F"
                   "g"},
        EscapeCase{"C1Controls",
                   "a\xC2\x80"
                   "b\xC2\x9B"
                   "2Kc\xC2\x9F"
                   "d\xC2\xA0"
                   "e",
                   "a\\u0080b\\u009b2Kc\\u009fd\xC2\xA0"
                   "e"},
        // A stray lead byte does not swallow the line feed after it, and bytes that are not a
        // well-formed character (a lone 8-bit CSI, an overlong line feed, a surrogate) are
        // written as bytes, so no reader can take them for a control.
        EscapeCase{"NotUtf8WrittenAsBytes",
                   "a\xE2\x80\nb\xff"
                   "c\x9B"
                   "d\xC0\x8A"
                   "e\xED\xA0\x80"
                   "f\xF4\x90\x80\x80",
                   "a\\xe2\\x80\\nb\\xffc\\x9bd\\xc0\\x8ae\\xed\\xa0\\x80f\\xf4\\x90\\x80\\x80"},
        EscapeCase{"Empty", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OutsideText, LongTextIsCutAtTheBoundWithItsLengthNamed) {
    const std::string url = "https://outside.test/?q=" + std::string(140 * 1024, 'a');
    const std::string written = outside_text(url);
    EXPECT_EQ(written, url.substr(0, max_outside_text_bytes) + "… (143384 bytes)");

    EXPECT_EQ(outside_text(std::string(max_outside_text_bytes, 'b')),
              std::string(max_outside_text_bytes, 'b'))
        << "text of exactly the bound is kept whole";
}

TEST(OutsideText, CutNeverSplitsACharacterOrAnEscape) {
    // "ğ" is two bytes and "\n" becomes two: neither fits in the one byte left after "abc".
    EXPECT_EQ(outside_text("abcğ", 4), "abc… (5 bytes)");
    EXPECT_EQ(outside_text("abc\n", 4), "abc… (4 bytes)");
    EXPECT_EQ(outside_text("abc\n", 5), "abc\\n");
}

}  // namespace
}  // namespace tessaryn::logging
