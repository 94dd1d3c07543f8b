/*
 * Checks the byte-level helpers under the URL code: reading bytes as UTF-8 with replacement
 * characters, percent-decoding, and percent-encoding by set. Tables of input and expected output
 * drive the tests, and some rows are used twice to tie two functions together, such as validity
 * with lossy reading or encoding with decoding.
 */
#include "url/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaryn::url {
namespace {

struct Case {
    const char* name;
    // A std::string rather than a pointer, so that rows can hold NUL bytes by giving an explicit
    // length.
    std::string input;
    std::string expected;
};

// U+FFFD in UTF-8. As this is a plain pointer, one side of each concatenation below has to be a
// std::string.
constexpr const char* fffd = "\xEF\xBF\xBD";

TEST(PercentEncoding, Utf8LossyReplacesEachMaximalInvalidSubpart) {
    // E2 82 is a correct start of a three-byte sequence, so both bytes together give one U+FFFD.
    // In ED A0 80 the A0 may not follow ED, so each of the three bytes gives its own. Literals are
    // split after a hex escape because a following "b" or "A" would be read as another hex digit.
    const Case cases[] = {
        {"Ascii", "abc", "abc"},
        {"TwoByte", "\xC3\xA9", "\xC3\xA9"},
        {"FourByte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"ByteOrderMarkKept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"InvalidLead",
         "a\xFF"
         "b",
         std::string("a") + fffd + "b"},
        {"TruncatedAtEnd", "\xE2\x82", fffd},
        {"BrokenByAscii",
         "\xE2\x82"
         "A",
         std::string(fffd) + "A"},
        {"Surrogate", "\xED\xA0\x80", std::string(fffd) + fffd + fffd},
        {"AboveUnicode", "\xF4\x90\x80\x80", std::string(fffd) + fffd + fffd + fffd},
        {"Overlong", "\xC0\xAF", std::string(fffd) + fffd},
        {"LoneContinuation", "\x80", fffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.name;
        // Lossy reading changes a string exactly when it is not valid UTF-8, so the expected text
        // also tells the validity.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
    }
}

TEST(PercentEncoding, DecodeTurnsOnlyCompleteTripletsIntoBytes) {
    // Decoding is a single pass: %25 yields a percent sign that is not combined with what follows,
    // and an incomplete or non-hex triplet such as %1G stays as it is.
    const Case cases[] = {
        {"Standard example", "%25%s%1G", "%%s%1G"},
        {"NonAsciiKept", "\xE2\x80\xBD%25%2E", "\xE2\x80\xBD%."},
        {"LonePercent", "%", "%"},
        {"OneDigit", "%4", "%4"},
        {"MixedCaseHex", "%4a%4A", "JJ"},
        {"NulByte", "a%00b", std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_decode(c.input), c.expected) << c.name;
    }
    // The triplets become bytes first and are read as UTF-8 afterwards, so C3 and A9 join into one
    // character while the lone FF is replaced.
    EXPECT_EQ(percent_decode_utf8_lossy("%C3%A9%FF"), std::string("\xC3\xA9") + fffd);
}

TEST(PercentEncoding, ComponentSetMatchesEncodeUriComponent) {
    const Case cases[] = {
        {"Standard example", "Say what\xE2\x80\xBD", "Say%20what%E2%80%BD"},
        {"Reserved", "a+b=c&d/e?f#g:h@i", "a%2Bb%3Dc%26d%2Fe%3Ff%23g%3Ah%40i"},
        {"Unreserved", "AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"Percent", "100%", "100%25"},
        {"Controls", std::string("\0\x1F\x7F", 3), "%00%1F%7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_encode_component(c.input), c.expected) << c.name;
        // The round trip holds because the percent sign is itself encoded: "100%" becomes "100%25"
        // and decodes back.
        EXPECT_EQ(percent_decode(percent_encode_component(c.input)), c.input) << c.name;
    }
}

TEST(PercentEncoding, SetsDifferWhereTheStandardSaysSo) {
    // Each row: a byte, and whether it is in C0Control, Fragment, Query, SpecialQuery, Path,
    // Userinfo, Component, FormUrlencoded.
    struct Membership {
        char byte;
        // The column number is cast to EncodeSet below, so the columns must keep the order of the
        // enumerators.
        bool sets[8];
    };
    // Most rows sit on a border between sets: the apostrophe separates Query from SpecialQuery,
    // and the tilde is in FormUrlencoded alone.
    const Membership rows[] = {
        {' ', {false, true, true, true, true, true, true, true}},
        {'`', {false, true, false, false, true, true, true, true}},
        {'#', {false, false, true, true, true, true, true, true}},
        {'\'', {false, false, false, true, false, false, false, true}},
        {'?', {false, false, false, false, true, true, true, true}},
        {'/', {false, false, false, false, false, true, true, true}},
        {'^', {false, false, false, false, true, true, true, true}},
        {'|', {false, false, false, false, false, true, true, true}},
        {'&', {false, false, false, false, false, false, true, true}},
        {'~', {false, false, false, false, false, false, false, true}},
        {'a', {false, false, false, false, false, false, false, false}},
        {'\x7F', {true, true, true, true, true, true, true, true}},
    };
    for (const Membership& row : rows) {
        for (int set = 0; set < 8; ++set) {
            EXPECT_EQ(in_encode_set(static_cast<unsigned char>(row.byte), EncodeSet(set)),
                      row.sets[set])
                << "byte '" << row.byte << "' in set " << set;
        }
    }
}

}  // namespace
}  // namespace tessaryn::url
