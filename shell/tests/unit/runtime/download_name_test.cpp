/*
 * Checks how a suggested download name is cut down to one that stays in its folder: each row
 * passes its suggestion and a fixed fallback to safe_download_name. The part after the last slash
 * or backslash is kept, control characters are dropped and invalid UTF-8 is replaced. The fallback
 * is expected when that leaves nothing, or just one or two dots.
 */
#include "runtime/download_name.h"

#include <gtest/gtest.h>

#include <string>

#include "support/print_to.h"

namespace tessaryn::runtime {
namespace {

struct NameCase {
    const char* name;
    // A std::string can hold a NUL byte: the NulAndDelete row passes its length, 11, since
    // building from the pointer alone would stop after "sa".
    std::string suggested;
    std::string expected;
};

using test::PrintTo;

class DownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadName, KeepsOnlyASafeNameInsideTheChosenFolder) {
    EXPECT_EQ(safe_download_name(GetParam().suggested, "indirilen-dosya"), GetParam().expected);
}

// Some literals are split because a hex escape swallows any hex digit after it, as the "b" after
// \x85. DotDotAfterControls needs the controls dropped before the test for dots.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadName,
    ::testing::Values(NameCase{"PlainName", "save.json", "save.json"},
                      NameCase{"Unicode", "Kayıt 3 — İstanbul.json", "Kayıt 3 — İstanbul.json"},
                      NameCase{"PathUp", "../../.bashrc", ".bashrc"},
                      NameCase{"AbsolutePath", "/etc/passwd", "passwd"},
                      NameCase{"WindowsPath", "C:\\Users\\x\\..\\save.dat", "save.dat"},
                      NameCase{"LineBreaksAndEscape", "save\n1\r\x1b[31m.json", "save1[31m.json"},
                      NameCase{"NulAndDelete", std::string("sa\0ve\x7f.json", 11), "save.json"},
                      NameCase{"C1Controls",
                               "a\xc2\x85"
                               "b\xc2\x9b"
                               "c\xc2\xa0"
                               "d",
                               "abc\xc2\xa0"
                               "d"},
                      NameCase{"InvalidUtf8",
                               "a\xff"
                               "b",
                               "a\xef\xbf\xbd"
                               "b"},
                      NameCase{"Empty", "", "indirilen-dosya"},
                      NameCase{"OnlyControls", "\x01\x02", "indirilen-dosya"},
                      NameCase{"EndsWithSlash", "saves/", "indirilen-dosya"},
                      NameCase{"Dot", ".", "indirilen-dosya"},
                      NameCase{"DotDotAfterControls", "..\x01", "indirilen-dosya"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::runtime
