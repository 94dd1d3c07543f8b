// Creation of the per-user directories the program writes to, and the text of a file-system
// failure.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaryn {

// "<what> <path>: <strerror(error)>", the text of every file-system failure of the log facility.
std::string failure_text(std::string_view what, const std::filesystem::path& path, int error);

// Creates `path` and any missing parents with permission bits 0777 before the process umask.
// Existing directories are used unchanged.
std::expected<void, std::string> create_directory_path(const std::filesystem::path& path);

// Creates the application's own directory under the data home, which holds its cookies, website
// data and logs: missing parents as `create_directory_path` does, the directory itself with 0700 so
// other users cannot read it. An existing directory is used unchanged.
std::expected<void, std::string> create_app_directory(const std::filesystem::path& path);

}  // namespace tessaryn
