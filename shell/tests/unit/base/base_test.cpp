/*
 * Tests the small helpers of the base library: ASCII case folding, the check for visible text,
 * trimming, early return on errors and the creation of the application's directory. The text
 * helpers are tried with bytes outside ASCII and with NUL, where locale-dependent or C string
 * functions would give other results. The error macro is tried through two small functions that
 * count their calls, and the directory helper works on a real temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/ascii.h"
#include "base/directories.h"
#include "base/try.h"
#include "support/files.h"
#include "support/print_to.h"
#include "support/temporary_directory.h"

namespace tessaryn {
namespace {

using test::PrintTo;

using namespace std::string_literals;  // for "...\0..."s: texts that hold NUL
using namespace std::string_view_literals;

using test::permission_bits;

TEST(AsciiCase, FoldsOnlyTheAsciiLetters) {
    EXPECT_TRUE(equals_ignoring_ascii_case("Content-TYPE", "content-type"));
    EXPECT_TRUE(equals_ignoring_ascii_case("%2E", "%2e"));
    EXPECT_FALSE(equals_ignoring_ascii_case("content-type", "content-typ"));
    // Bytes outside A-Z keep their case, whatever the locale says: "İ" is not "i", "[" is not "{".
    EXPECT_FALSE(equals_ignoring_ascii_case("\xc4\xb0", "i"));
    // "[" and "{" differ by 0x20, just as "A" and "a" do, so a comparison that merely ignores that
    // bit would take them for equal.
    EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));

    // The text is appended, so what `out` held before must stay. The two UTF-8 bytes at the end
    // pass through unchanged.
    std::string out = "keep:";
    append_ascii_lowercase("MiXed-\xc3\x9c", out);
    EXPECT_EQ(out, "keep:mixed-\xc3\x9c");
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct TextCase {
    const char* name;
    std::string text;
    bool visible;
};

class VisibleAsciiText : public ::testing::TestWithParam<TextCase> {};

TEST_P(VisibleAsciiText, IsTabAndPrintableAsciiOnly) {
    EXPECT_EQ(is_visible_ascii_text(GetParam().text), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleAsciiText,
    ::testing::Values(TextCase{"Empty", "", true},
                      TextCase{"MimeType", "text/html; charset=utf-8", true},
                      TextCase{"Tab", "\t", true}, TextCase{"Space", " ", true},
                      TextCase{"Tilde", "~", true}, TextCase{"Nul", "\0"s, false},
                      TextCase{"UnitSeparator", "\x1f", false}, TextCase{"LineFeed", "\n", false},
                      TextCase{"CarriageReturn", "\r", false}, TextCase{"Delete", "\x7f", false},
                      TextCase{"HighByte", "\x80", false}, TextCase{"Utf8", "\xc3\xa9", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Trim, TakesOnlyTheNamedBlanksFromBothEnds) {
    struct Case {
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {" \t a b \t ", " \t", "a b"},
        {"a", " ", "a"},
        {"", " ", ""},
        {" \t ", " \t", ""},
        // Only the caller's blanks: a line break stays where only spaces and tabs are blank.
        {"\na\r\n", " \t", "\na\r\n"},
        {"\r\n a\r", " \t\r\n", "a"},
        // A blank inside is kept, and so is a NUL, which no caller counts as blank.
        {"\0a b\0"sv, " ", "\0a b\0"sv},
    };
    for (const Case& c : cases) {
        // The text is printed on failure because the rows have no names.
        EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
    }
}

// TESSARYN_TRY's caller: returns the first error it meets, or its value.
std::expected<int, std::string> halve(int number, int& calls) {
    // Counted before the check, so a call that ends in an error counts too.
    ++calls;
    if (number % 2 != 0) {
        return std::unexpected(std::to_string(number) + " is odd");
    }
    return number / 2;
}

std::expected<int, std::string> quarter(int number, int& calls) {
    // The macro is used in both its forms, declaring a new variable here and assigning to an
    // existing one below. In either case an error leaves `quarter` at once with that error.
    TESSARYN_TRY(const int half, halve(number, calls));
    int quarter = 0;
    TESSARYN_TRY(quarter, halve(half, calls));
    return quarter;
}

TEST(Try, ReturnsTheFirstErrorOrGoesOnWithTheValue) {
    int calls = 0;
    // 12 is halved to 6 and then to 3, which takes two calls.
    EXPECT_EQ(quarter(12, calls), 3);
    EXPECT_EQ(calls, 2) << "each expression is evaluated once";
    calls = 0;
    EXPECT_EQ(quarter(7, calls), std::unexpected(std::string("7 is odd")));
    EXPECT_EQ(calls, 1) << "nothing after the first error runs";
    // The first step succeeds with 3 and the second fails, so the error comes from the assigning
    // form.
    EXPECT_EQ(quarter(6, calls), std::unexpected(std::string("3 is odd")));
}

TEST(AppDirectory, IsMadePrivateButAnExistingOneIsLeftAsItIs) {
    test::TemporaryDirectory dir;
    // "share" does not exist either, so the missing parent has to be made as well.
    const auto fresh = dir.path() / "share" / "com.example.app";
    ASSERT_TRUE(create_app_directory(fresh).has_value());
    EXPECT_EQ(permission_bits(fresh), 0700u);

    // Sets a mode that differs from the private one, so that a change to the existing directory
    // would show.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_TRUE(create_app_directory(dir.path()).has_value());
    EXPECT_EQ(permission_bits(dir.path()), 0755u);
    EXPECT_FALSE(create_app_directory("").has_value());
}

}  // namespace
}  // namespace tessaryn
