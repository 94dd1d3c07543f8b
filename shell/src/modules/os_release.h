// The operating system's release version, from the distribution's os-release file
// (https://www.freedesktop.org/software/systemd/man/latest/os-release.html).
#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace tessaryn::modules {

// The files that may hold the release information, in the order they are tried.
inline const std::filesystem::path os_release_files[] = {"/etc/os-release", "/usr/lib/os-release"};

// The KEY=value assignments of an os-release text, values unquoted and unescaped. Comments,
// blank lines and lines that are not assignments are skipped.
std::map<std::string, std::string, std::less<>> parse_os_release(std::string_view text);

// The version text of the release:
// - VERSION_ID of one to three numbers: the three numbers joined by dots ("12" -> "12.0.0");
// - a rolling release (VERSION_ID or BUILD_ID "rolling"): "Rolling Release", followed by
//   " (" + VERSION_ID + ")" when VERSION_ID holds some other text;
// - any other VERSION_ID: as it is;
// - no VERSION_ID: "Unknown".
std::string os_version(const std::map<std::string, std::string, std::less<>>& release);

// The version from the first of `files` that can be read; "Unknown" when none can.
std::string detect_os_version(std::span<const std::filesystem::path> files = os_release_files);

}  // namespace tessaryn::modules
