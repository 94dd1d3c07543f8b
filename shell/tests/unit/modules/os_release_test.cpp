/*
 * Checks how os-release text becomes a version string: parse_os_release reads the assignments and
 * os_version picks and shapes the result, while detect_os_version does both for the first file
 * found in a list of paths.
 */
#include "modules/os_release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/print_to.h"

namespace tessaryn::modules {
namespace {

using test::PrintTo;

const std::filesystem::path fixtures = MODULES_FIXTURES_DIR;

struct VersionCase {
    const char* name;
    // The text of the file itself, not a path.
    const char* release;
    const char* version;
};

class OsVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OsVersion, FollowsTheRule) {
    EXPECT_EQ(os_version(parse_os_release(GetParam().release)), GetParam().version);
}

// One to three numbers are filled up to three and lose leading zeros: 22.04 is read as 22 and 4,
// then gets a 0, giving 22.4.0. Four numbers, an empty part or other text stay as written. A
// BUILD_ID of rolling wins over a numeric VERSION_ID, which is then added in brackets.
INSTANTIATE_TEST_SUITE_P(
    Releases, OsVersion,
    ::testing::Values(
        VersionCase{"OneNumber", "VERSION_ID=\"12\"\n", "12.0.0"},
        VersionCase{"TwoNumbers", "VERSION_ID=22.04\n", "22.4.0"},
        VersionCase{"ThreeNumbers", "VERSION_ID='3.19.1'\n", "3.19.1"},
        VersionCase{"FourNumbersAreText", "VERSION_ID=1.2.3.4\n", "1.2.3.4"},
        VersionCase{"OtherText", "VERSION_ID=\"2024.1-beta\"\n", "2024.1-beta"},
        VersionCase{"EmptyDot", "VERSION_ID=12.\n", "12."},
        VersionCase{"RollingBuild", "ID=arch\nBUILD_ID=rolling\n", "Rolling Release"},
        VersionCase{"RollingVersion", "VERSION_ID=rolling\n", "Rolling Release"},
        VersionCase{"RollingWithSnapshot", "BUILD_ID=rolling\nVERSION_ID=20240101\n",
                    "Rolling Release (20240101)"},
        VersionCase{"NoVersion", "NAME=\"Some Linux\"\n", "Unknown"},
        VersionCase{"EmptyVersion", "VERSION_ID=\"\"\n", "Unknown"},
        VersionCase{"CommentsBlanksAndCarriageReturns",
                    "# VERSION_ID=9\n\n  VERSION_ID=\"11\"\r\nnot an assignment\n", "11.0.0"},
        VersionCase{"EscapesInDoubleQuotes", "VERSION_ID=\"a\\\"b\\\\c\\$\"\n", "a\"b\\c$"},
        VersionCase{"LastAssignmentWins", "VERSION_ID=1\nVERSION_ID=2\n", "2.0.0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OsVersion, ReadsTheFirstFileThatExists) {
    // The missing file is passed over and the search ends at debian-12, so arch plays no part.
    const std::vector<std::filesystem::path> debian = {fixtures / "missing", fixtures / "debian-12",
                                                       fixtures / "arch"};
    EXPECT_EQ(detect_os_version(debian), "12.0.0");
    const std::vector<std::filesystem::path> arch = {fixtures / "arch", fixtures / "debian-12"};
    EXPECT_EQ(detect_os_version(arch), "Rolling Release");
    // A file without a version and no file at all end the same way.
    const std::vector<std::filesystem::path> sid = {fixtures / "no-version"};
    EXPECT_EQ(detect_os_version(sid), "Unknown");
    const std::vector<std::filesystem::path> none = {fixtures / "missing"};
    EXPECT_EQ(detect_os_version(none), "Unknown");
}

}  // namespace
}  // namespace tessaryn::modules
