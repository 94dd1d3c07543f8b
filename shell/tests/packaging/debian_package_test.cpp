// The Debian package made by scripts/package.sh: what it holds, its control fields, and what
// lintian says about it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "built_package.h"
#include "config/config.h"
#include "run_command.h"
#include "support/files.h"

namespace fs = std::filesystem;
using tessaryn::test::describe;
using tessaryn::test::run_command;

namespace {

// Checks a finished .deb by asking packaging tools about it and comparing their text output with
// the configuration compiled into this test. The DebianPackage tests share a fixture that looks
// the package up again before each test; control_field or a dpkg-deb listing then supplies the
// text to search. The package has to be built beforehand, since nothing here makes it. The
// PackageBuild tests do without it: one reads the header generated in the package's build tree,
// the other runs cpack on the build in TESSARYN_BUILD_DIR.
const fs::path package_build_dir = TESSARYN_PACKAGE_BUILD_DIR;

// With a single field named, dpkg-deb prints the bare value without a "Name: " prefix. A field the
// package lacks gives an empty string.
std::string control_field(const fs::path& package, const std::string& field) {
    auto result = run_command({"dpkg-deb", "--field", package, field});
    // Strips the end only: "amd64\n" becomes "amd64", while line breaks inside a multi-line
    // Description survive for the test that splits it.
    while (!result.output.empty() && result.output.back() == '\n') {
        result.output.pop_back();
    }
    return result.output;
}

class DebianPackage : public testing::Test {
  protected:
    void SetUp() override {
        m_package = tessaryn::test::find_built_package(package_build_dir);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use
        // m_package without checking it again.
        ASSERT_FALSE(m_package.empty()) << "no single tessaryn_*.deb in " << package_build_dir;
    }
    fs::path m_package;
};

TEST_F(DebianPackage, LintianFindsNoErrors) {
    const std::vector<std::string> command = {
        "lintian", "--fail-on", "error", "--tag-display-limit", "0", m_package};
    const auto result = run_command(command);
    // Warnings do not fail the test, but stay visible in the test's output.
    std::cout << describe(command) << "\n" << result.output;
    EXPECT_EQ(result.exit_status, 0) << result.output;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("E: ")) << line;
    }
}

TEST_F(DebianPackage, ControlFieldsComeFromTheConfiguration) {
    const struct {
        const char* field;
        std::string expected;
    } rows[] = {
        {"Package", std::string(tessaryn::config::package_short_name)},
        {"Version", std::string(tessaryn::config::version)},
        {"Architecture", "amd64"},
        {"Section", "misc"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(control_field(m_package, row.field), row.expected) << row.field;
    }
    EXPECT_NE(control_field(m_package, "Maintainer"), "");
}

TEST_F(DebianPackage, DependsOnTheLibrariesItLinksAndTheEnginesMediaDecoders) {
    const std::string depends = control_field(m_package, "Depends");
    for (const char* library : {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4",
                                "gstreamer1.0-libav", "gstreamer1.0-plugins-bad"}) {
        // A substring is enough, so version constraints and suffixed names pass: "libcurl4" is
        // also found in "libcurl4t64 (>= 7.16.2)".
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    }
}

TEST_F(DebianPackage, DescriptionHasASynopsisAndALongText) {
    const std::string description = control_field(m_package, "Description");
    const auto first_line_end = description.find('\n');
    ASSERT_NE(first_line_end, std::string::npos) << "no long description: " << description;
    const std::string synopsis = description.substr(0, first_line_end);
    EXPECT_NE(tessaryn::config::package_description.find(synopsis), std::string::npos) << synopsis;
    // The difference counts the line break too, so at least 80 bytes must follow it: with a
    // 30-byte synopsis the whole field needs 111 bytes, as 111 - 30 = 81.
    EXPECT_GT(description.size() - first_line_end, 80u) << description;
}

TEST_F(DebianPackage, HoldsTheProgramItsDesktopFilesAndDocumentation) {
    const auto listing = run_command({"dpkg-deb", "--contents", m_package});
    ASSERT_EQ(listing.exit_status, 0) << listing.output;
    const std::string id(tessaryn::config::identifier);
    const struct {
        const char* name;
        std::string path;
    } rows[] = {
        {"executable", "./usr/bin/tessaryn"},
        {"update check helper", "./usr/libexec/tessaryn/tessaryn-update-check"},
        {"desktop entry", "./usr/share/applications/" + id + ".desktop"},
        {"AppStream metadata", "./usr/share/metainfo/" + id + ".metainfo.xml"},
        {"icon 32x32", "./usr/share/icons/hicolor/32x32/apps/" + id + ".png"},
        {"icon 128x128", "./usr/share/icons/hicolor/128x128/apps/" + id + ".png"},
        {"icon 256x256", "./usr/share/icons/hicolor/256x256/apps/" + id + ".png"},
        {"icon scalable", "./usr/share/icons/hicolor/scalable/apps/" + id + ".svg"},
        {"manual page", "./usr/share/man/man6/tessaryn.6.gz"},
        {"copyright", "./usr/share/doc/tessaryn/copyright"},
        {"changelog", "./usr/share/doc/tessaryn/changelog.gz"},
    };
    for (const auto& row : rows) {
        // The path is the last column of a listing line. The space before it and the line break
        // after it demand the whole path, so "./usr/bin/tessaryn-extra" does not count as
        // "./usr/bin/tessaryn", nor does a symbolic link, listed as "path -> target".
        EXPECT_NE(listing.output.find(" " + row.path + "\n"), std::string::npos)
            << row.name << ": " << row.path;
    }
}

TEST(PackageBuild, RecordsTheInstallerKindDeb) {
    // Read from the package's own build tree, because the config.h compiled into this test may
    // record another kind. An unreadable header reads as empty and fails the search.
    const std::string text =
        tessaryn::test::read_file(package_build_dir / "generated/config/config.h");
    EXPECT_NE(text.find("bundle_type = \"deb\";"), std::string::npos) << text;
}

// A .deb must never carry an executable that reports another installer kind: cpack refuses
// to make one from a build configured for another kind.
TEST(PackageBuild, CpackRefusesADebFromABuildOfAnotherKind) {
    if (std::string_view(tessaryn::config::bundle_type) == "deb") {
        GTEST_SKIP() << "this build itself records the installer kind deb";
    }
    const fs::path output = fs::path(testing::TempDir()) / "tessaryn-refused-package";
    fs::remove_all(output);
    const std::vector<std::string> command = {
        "cpack", "-G",  "DEB", "--config", std::string(TESSARYN_BUILD_DIR) + "/CPackConfig.cmake",
        "-B",    output};
    const auto result = run_command(command);
    EXPECT_NE(result.exit_status, 0) << describe(command) << "\n" << result.output;
    // A non-zero status alone could also mean that cpack did not start (127); the message shows
    // that the refusal was about the installer kind.
    EXPECT_NE(result.output.find("TESSARYN_BUNDLE_TYPE=deb"), std::string::npos) << result.output;
    fs::remove_all(output);
}

}  // namespace
