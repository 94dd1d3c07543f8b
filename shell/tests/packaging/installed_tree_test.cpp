// The tree that `cmake --install` lays out: every file in place under the names the desktop
// looks for, agreeing with the program's configuration, and accepted by the desktop's own
// validators.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "run_command.h"
#include "support/files.h"

namespace fs = std::filesystem;
using tessaryn::test::describe;
using tessaryn::test::read_file;
using tessaryn::test::run_command;

namespace {

// Inspects an already installed tree, whose root is fixed at compile time, without changing it.
// Small helpers derive each file's location from the configured identifier, so the tests follow a
// change of identifier by themselves. The tests then either parse the files here, with minimal
// readers for desktop entries and PNG headers, or hand them to external tools through run_command.
// They share no state beyond the root path and can run in any order.
const fs::path install_root = TESSARYN_INSTALL_ROOT;

std::string identifier() {
    return std::string(tessaryn::config::identifier);
}

fs::path desktop_entry_path() {
    // The parentheses are needed: / binds tighter than +, and the file name has to be joined
    // before it is appended to the path.
    return install_root / "share/applications" / (identifier() + ".desktop");
}

fs::path metainfo_path() {
    return install_root / "share/metainfo" / (identifier() + ".metainfo.xml");
}

// `size` is the name of a theme directory, so "scalable" is as valid as "32x32".
fs::path icon_path(const std::string& size, const std::string& extension) {
    return install_root / "share/icons/hicolor" / size / "apps" / (identifier() + "." + extension);
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> read_desktop_entry(const fs::path& path) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(read_file(path));
    bool in_main_group = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('[')) {
            // Any other group header switches collection off, so an Exec key in a "[Desktop Action
            // ...]" group cannot overwrite the main one.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        // Splits at the first '=', so a value may contain more of them: "Exec=app --mode=x" gives
        // the key "Exec" and the value "app --mode=x". Nothing is trimmed, and of a repeated key
        // the last value stays.
        const auto equals = line.find('=');
        if (in_main_group && equals != std::string::npos) {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return keys;
}

// Zero by zero stands for a file that is missing or is not a PNG; it matches no size the tests
// expect.
struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A PNG file starts with its 8-byte signature and the IHDR chunk, whose data begin with the
// width and height as big-endian 32-bit numbers (https://www.w3.org/TR/png/#11IHDR).
PngSize read_png_size(const fs::path& path) {
    const std::string bytes = read_file(path);
    // The 24 bytes are the signature (8), the chunk's length (4) and type (4), the width (4) and
    // the height (4). The length is tested first, as the later comparison and be32 rely on those
    // bytes being there.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return {};
    }
    const auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The bytes 00 00 01 00 give 0, 0, 1 and then 256. Without the cast, a byte such as
            // 0x80 in the width 128 would be sign-extended where char is signed and set all the
            // higher bits.
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return {be32(16), be32(20)};
}

TEST(InstalledTree, HoldsEveryFileUnderTheIdentifiersName) {
    const struct {
        const char* name;
        fs::path path;
    } files[] = {
        {"executable", install_root / "bin" / std::string(tessaryn::config::package_short_name)},
        {"desktop entry", desktop_entry_path()},
        {"AppStream metadata", metainfo_path()},
        {"icon 32x32", icon_path("32x32", "png")},
        {"icon 128x128", icon_path("128x128", "png")},
        {"icon 256x256", icon_path("256x256", "png")},
        {"icon scalable", icon_path("scalable", "svg")},
        {"manual page", install_root / "share/man/man6/tessaryn.6.gz"},
        {"copyright", install_root / "share/doc/tessaryn/copyright"},
        {"changelog", install_root / "share/doc/tessaryn/changelog.gz"},
    };
    for (const auto& file : files) {
        EXPECT_TRUE(fs::is_regular_file(file.path)) << file.name << ": " << file.path;
    }
    const auto executable =
        install_root / "bin" / std::string(tessaryn::config::package_short_name);
    // Any user must be able to start the program, not just the owner of the installed file.
    EXPECT_NE(fs::status(executable).permissions() & fs::perms::others_exec, fs::perms::none);
}

TEST(InstalledTree, PassesTheDesktopValidators) {
    const struct {
        const char* name;
        std::vector<std::string> command;
        bool must_be_silent;  // hints and warnings count as failures too
    } validators[] = {
        {"desktop-file-validate", {"desktop-file-validate", desktop_entry_path()}, true},
        {"appstreamcli", {"appstreamcli", "validate", "--no-net", metainfo_path()}, false},
    };
    for (const auto& validator : validators) {
        const auto result = run_command(validator.command);
        EXPECT_EQ(result.exit_status, 0)
            << validator.name << ": " << describe(validator.command) << "\n"
            << result.output;
        // desktop-file-validate can exit with 0 and still print warnings, so its output is checked
        // as well. appstreamcli prints a summary even on success and is judged by its status
        // alone.
        if (validator.must_be_silent) {
            EXPECT_EQ(result.output, "") << validator.name;
        }
    }
}

TEST(InstalledTree, DesktopEntryStartsTheInstalledProgramAndGroupsItsWindow) {
    const auto keys = read_desktop_entry(desktop_entry_path());
    const auto value = [&](const std::string& key) {
        const auto found = keys.find(key);
        // The marker tells an absent key from one that is present but empty in the failure report.
        return found == keys.end() ? std::string("(missing)") : found->second;
    };
    const struct {
        const char* key;
        std::string expected;
    } rows[] = {
        {"Type", "Application"},
        {"Name", std::string(tessaryn::config::product_name)},
        {"Comment", std::string(tessaryn::config::package_description)},
        {"Exec", std::string(tessaryn::config::package_short_name)},
        {"Icon", identifier()},
        {"Terminal", "false"},
        {"Categories", "Game;"},
        // The window's X11 class (both parts of WM_CLASS) and its Wayland app id are the
        // identifier, the entry's own name, so desktops find the entry's icon on either.
        {"StartupWMClass", identifier()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(value(row.key), row.expected) << row.key;
    }
    // Exec is a bare command name, so it must match a file in the tree's bin directory.
    EXPECT_TRUE(fs::is_regular_file(install_root / "bin" / value("Exec"))) << value("Exec");
}

TEST(InstalledTree, MetadataNamesTheDesktopEntryAndThisRelease) {
    const std::string metainfo = read_file(metainfo_path());
    const struct {
        const char* name;
        std::string element;
    } rows[] = {
        {"id", "<id>" + identifier() + "</id>"},
        {"name", "<name>" + std::string(tessaryn::config::product_name) + "</name>"},
        {"launchable", "<launchable type=\"desktop-id\">" + identifier() + ".desktop</launchable>"},
        {"release", "<release version=\"" + std::string(tessaryn::config::version) + "\""},
        {"content rating", "<content_rating type=\"oars-1.1\""},
    };
    for (const auto& row : rows) {
        // This is a plain text search, so spacing and attribute order count. The release element
        // is left open for further attributes, but its closing quote keeps version 1.2 from
        // matching "1.2.3".
        EXPECT_NE(metainfo.find(row.element), std::string::npos) << row.name << ": " << row.element;
    }
}

TEST(InstalledTree, IconsHaveTheSizeOfTheirThemeDirectory) {
    const struct {
        const char* directory;
        std::uint32_t pixels;
    } rows[] = {{"32x32", 32}, {"128x128", 128}, {"256x256", 256}};
    for (const auto& row : rows) {
        const auto size = read_png_size(icon_path(row.directory, "png"));
        EXPECT_EQ(size.width, row.pixels) << row.directory;
        EXPECT_EQ(size.height, row.pixels) << row.directory;
    }
    EXPECT_NE(read_file(icon_path("scalable", "svg")).find("<svg"), std::string::npos);
}

TEST(InstalledTree, ManualPageFormatsCleanlyAndNamesTheLogFile) {
    const std::string page = (install_root / "share/man/man6/tessaryn.6.gz").string();
    // man writes its formatting warnings to standard error; the page itself is thrown away.
    const auto warnings = run_command(
        {"sh", "-c", "man --warnings -E UTF-8 -l -Tutf8 \"$1\" >/dev/null", "sh", page});
    EXPECT_EQ(warnings.exit_status, 0) << warnings.output;
    // man can exit with 0 in spite of warnings, so silence is the real check here.
    EXPECT_EQ(warnings.output, "");

    // The search uses the page's source, since formatting could wrap the long path across lines.
    // The page path arrives as $1, after "sh" as $0, so the shell does not parse its characters.
    const auto text = run_command({"sh", "-c", "zcat \"$1\"", "sh", page});
    const std::string log_file =
        identifier() + "/logs/" + std::string(tessaryn::config::product_name) + ".log";
    EXPECT_NE(text.output.find(log_file), std::string::npos) << log_file;
    // The page must give the limit in plain digits: a limit of 40000 is looked for as "40000
    // bytes", without a thousands separator.
    EXPECT_NE(text.output.find(std::to_string(tessaryn::config::log_file_limit) + " bytes"),
              std::string::npos);
}

}  // namespace
