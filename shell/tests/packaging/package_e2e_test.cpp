// The Debian package as a player gets it: unpacked with dpkg, its program opens the main window,
// reports the installer kind "deb" to the update endpoint, carries the window class that its
// desktop entry names, and closes with status 0.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "built_package.h"
#include "config/config.h"
#include "harness/tessaryn_test.h"
#include "run_command.h"

namespace tessaryn::e2e {
namespace {

namespace fs = std::filesystem;
using test::run_command;

// An update that only the key "linux-x86_64-deb" can select: a build of another installer kind
// finds no entry for itself and logs a failed update check instead.
constexpr std::string_view release_for_deb_only = R"({
  "version": "9.9.9",
  "platforms": {
    "linux-x86_64-deb": {"url": "https://downloads.invalid/tessaryn_9.9.9_amd64.deb",
                         "signature": "c2lnbmF0dXJl"}
  }
})";

std::string desktop_entry_value(const fs::path& path, std::string_view key) {
    std::ifstream in(path);
    const std::string prefix = std::string(key) + "=";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

class PackagedProgram : public TessarynTest {};

TEST_F(PackagedProgram, RunsFromTheUnpackedPackageAsAnInstallationOfKindDeb) {
    const fs::path package = test::find_built_package(TESSARYN_PACKAGE_BUILD_DIR);
    ASSERT_FALSE(package.empty()) << "no single tessaryn_*.deb in " << TESSARYN_PACKAGE_BUILD_DIR
                                  << " (made by the test packaging.deb)";
    const fs::path root = artifacts() / "root";
    const auto unpacked = run_command({"dpkg", "-x", package.string(), root.string()});
    ASSERT_EQ(unpacked.exit_status, 0) << unpacked.output;
    const fs::path program = root / "usr/bin" / std::string(config::package_short_name);
    const fs::path desktop_entry =
        root / "usr/share/applications" / (std::string(config::identifier) + ".desktop");

    site().serve(update_endpoint_path(),
                 SiteResponse{200, "application/json", std::string(release_for_deb_only), {}});

    auto app = Process::spawn({{program.string()},
                               session_environment(),
                               artifacts() / "run.stdout",
                               artifacts() / "run.stderr"});
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();

    const auto update = wait_for_log_line("güncelleme var: 9.9.9", site_timeout);
    EXPECT_TRUE(update) << update.error() << "\n" << read_log();

    // Docks group the window under the desktop entry whose StartupWMClass names its class: the
    // entry's own name, both parts of WM_CLASS.
    const std::string wm_class = desktop_entry_value(desktop_entry, "StartupWMClass");
    EXPECT_EQ(wm_class, std::string(config::identifier));
    const auto properties = run_command(
        {"xprop", "-display", display(), "-id", std::to_string(window->id), "WM_CLASS"});
    EXPECT_NE(properties.output.find("= \"" + wm_class + "\", \"" + wm_class + "\""),
              std::string::npos)
        << "StartupWMClass=" << wm_class << ", window: " << properties.output;

    close_and_expect_clean_exit(*window, *app);
}

}  // namespace
}  // namespace tessaryn::e2e
