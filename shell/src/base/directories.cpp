#include "base/directories.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

namespace tessaryn {

std::string failure_text(std::string_view what, const std::filesystem::path& path, int error) {
    std::string text(what);
    text += ' ';
    text += path.string();
    text += ": ";
    text += std::strerror(error);
    return text;
}

namespace {

bool names_directory(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes sure one directory exists, creating it with `mode` when its status cannot be read.
std::expected<void, std::string> ensure_directory(const std::filesystem::path& path, mode_t mode) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            return std::unexpected(failure_text("failed to create directory", path, ENOTDIR));
        }
        return {};
    }
    if (::mkdir(path.c_str(), mode) == 0) {
        return {};
    }
    const int error = errno;
    // Another process (a second instance starting at the same moment) may have made it first.
    if (error == EEXIST && names_directory(path)) {
        return {};
    }
    return std::unexpected(failure_text("failed to create directory", path, error));
}

std::expected<void, std::string> create_chain(const std::filesystem::path& path, mode_t leaf_mode) {
    if (path.empty()) {
        return std::unexpected("failed to create directory: the path is empty");
    }
    // A trailing separator would otherwise make the last real component look like a parent.
    std::filesystem::path target = path;
    if (!target.has_filename() && target.has_parent_path() && target != target.root_path()) {
        target = target.parent_path();
    }
    if (names_directory(target)) {
        return {};
    }
    std::filesystem::path prefix;
    for (const std::filesystem::path& component : target) {
        prefix /= component;
        const bool is_leaf = prefix == target;
        if (auto made = ensure_directory(prefix, is_leaf ? leaf_mode : 0777); !made) {
            return made;
        }
    }
    return {};
}

}  // namespace

std::expected<void, std::string> create_directory_path(const std::filesystem::path& path) {
    return create_chain(path, 0777);
}

std::expected<void, std::string> create_app_directory(const std::filesystem::path& path) {
    return create_chain(path, 0700);
}

}  // namespace tessaryn
