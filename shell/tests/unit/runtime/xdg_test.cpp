/*
 * Checks how a directory kind becomes a path under the XDG base directory rules. A table of cases
 * feeds made-up variables and a password database home to resolve_directory through an Environment
 * of two callbacks, so those results do not depend on the machine. An absolute XDG variable
 * decides the base; otherwise HOME does, and after it the password database. A last test calls the
 * overload without an Environment and compares it with the variables of the running process.
 */
#include "runtime/xdg.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/print_to.h"

namespace tessaryn::runtime {
namespace {

using test::PrintTo;

constexpr std::string_view identifier = "com.corvane.tessaryn";

// One row of the table. A variable missing from the map is unset, which differs from one present
// with an empty value; password_home likewise separates no entry from an entry with an empty home.
struct XdgCase {
    const char* name;
    std::map<std::string, std::string> variables;
    std::optional<std::string> password_home;
    DirectoryKind kind;
    std::string_view expected;  // empty: no directory can be determined
};

class XdgResolution : public ::testing::TestWithParam<XdgCase> {};

// Runs once for each row, and both outcomes go through the same call: a path to compare, or an
// error when no base can be found.
TEST_P(XdgResolution, FollowsTheBaseDirectoryRules) {
    const XdgCase& c = GetParam();
    // The callbacks capture the row by reference and return pointers into its strings. That holds
    // because the row outlives the call to resolve_directory.
    const Environment environment{
        .variable = [&](const char* name) -> const char* {
            auto found = c.variables.find(name);
            // A null pointer stands for an unset variable, as with std::getenv, while an empty
            // value comes back as a pointer to an empty string.
            return found == c.variables.end() ? nullptr : found->second.c_str();
        },
        .password_database_home = [&] { return c.password_home; },
    };
    auto path = resolve_directory(c.kind, identifier, environment);
    if (c.expected.empty()) {
        // The streamed *path is evaluated only when the expectation fails, which is when a path
        // exists.
        EXPECT_FALSE(path.has_value()) << *path;
    } else {
        // ASSERT rather than EXPECT, because the next line dereferences path and must not run
        // without a value.
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(path->string(), c.expected);
    }
}

using Vars = std::map<std::string, std::string>;
const std::optional<std::string> no_entry;
// Differs from the /home/u used for HOME in the rows, so the expected path shows which source was
// taken.
const std::optional<std::string> entry_home = "/home/entry";

// DataHome gives the bare base, the App kinds add the identifier, and AppLog adds logs after it.
// For example, XDG_DATA_HOME "data" is relative and ignored, so HOME "/home/u" leads to
// /home/u/.local/share/com.corvane.tessaryn/logs. In the last row "rel" is ignored, HOME is unset
// and the password home is empty, so no path results. The names become part of the test names and
// must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, XdgResolution,
    ::testing::Values(
        XdgCase{"DataHomeFallback", Vars{{"HOME", "/home/u"}}, entry_home, DirectoryKind::DataHome,
                "/home/u/.local/share"},
        XdgCase{"AbsoluteDataHome", Vars{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/tmp/x"}},
                entry_home, DirectoryKind::AppLocalData, "/tmp/x/com.corvane.tessaryn"},
        XdgCase{"AbsoluteDataHomeLog", Vars{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/tmp/x"}},
                entry_home, DirectoryKind::AppLog, "/tmp/x/com.corvane.tessaryn/logs"},
        XdgCase{"RelativeDataHomeIgnored", Vars{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}},
                entry_home, DirectoryKind::AppLog,
                "/home/u/.local/share/com.corvane.tessaryn/logs"},
        XdgCase{"EmptyDataHomeIgnored", Vars{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}},
                entry_home, DirectoryKind::AppData, "/home/u/.local/share/com.corvane.tessaryn"},
        XdgCase{"TrailingSeparatorInBase", Vars{{"XDG_DATA_HOME", "/tmp/x/"}}, no_entry,
                DirectoryKind::AppLocalData, "/tmp/x/com.corvane.tessaryn"},
        XdgCase{"AbsoluteBaseNeedsNoHome", Vars{{"XDG_DATA_HOME", "/d"}}, no_entry,
                DirectoryKind::AppLog, "/d/com.corvane.tessaryn/logs"},
        XdgCase{"ConfigFallback", Vars{{"HOME", "/home/u"}}, entry_home, DirectoryKind::AppConfig,
                "/home/u/.config/com.corvane.tessaryn"},
        XdgCase{"ConfigVariable", Vars{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}}, entry_home,
                DirectoryKind::AppConfig, "/c/com.corvane.tessaryn"},
        XdgCase{"RelativeConfigIgnored", Vars{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "c"}},
                entry_home, DirectoryKind::AppConfig, "/home/u/.config/com.corvane.tessaryn"},
        XdgCase{"CacheFallback", Vars{{"HOME", "/home/u"}}, entry_home, DirectoryKind::AppCache,
                "/home/u/.cache/com.corvane.tessaryn"},
        XdgCase{"CacheVariable", Vars{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/k"}}, entry_home,
                DirectoryKind::AppCache, "/k/com.corvane.tessaryn"},
        XdgCase{"DataVariableDoesNotMoveCache", Vars{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}},
                entry_home, DirectoryKind::AppCache, "/home/u/.cache/com.corvane.tessaryn"},
        XdgCase{"HomeUnsetUsesPasswordDatabase", Vars{}, entry_home, DirectoryKind::AppLog,
                "/home/entry/.local/share/com.corvane.tessaryn/logs"},
        XdgCase{"HomeEmptyUsesPasswordDatabase", Vars{{"HOME", ""}}, entry_home,
                DirectoryKind::DataHome, "/home/entry/.local/share"},
        XdgCase{"NoHomeAtAll", Vars{}, no_entry, DirectoryKind::AppLog, ""},
        XdgCase{"EmptyPasswordDatabaseHome", Vars{{"XDG_DATA_HOME", "rel"}}, std::string(),
                DirectoryKind::AppData, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(XdgProcessEnvironment, ReadsTheRealEnvironment) {
    const char* home = std::getenv("HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute value takes the place of the home directory; a relative or empty one is
    // ignored, so the test can go on.
    if (data != nullptr && data[0] == '/') {
        GTEST_SKIP() << "XDG_DATA_HOME is set; the fallback cannot be observed";
    }
    auto path = resolve_directory(DirectoryKind::AppLog, identifier);
    // An empty HOME counts as unset, as in the table, and belongs in the other branch.
    if (home != nullptr && home[0] != '\0') {
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(*path, std::filesystem::path(home) / ".local/share" / identifier / "logs");
    } else {
        // Without HOME the password database is the remaining source, so a path must exist exactly
        // when it supplies a home.
        EXPECT_EQ(path.has_value(), password_database_home().has_value());
    }
}

}  // namespace
}  // namespace tessaryn::runtime
