/*
 * Gives the engine a temporary directory that belongs to this process alone and clears those of
 * processes that are gone. Ownership is an flock on the directory itself, which the kernel drops
 * however the process ends, so a lock that can be taken marks a directory without an owner. The
 * entry step sweeps, creates, sets the variable and parks the held directory in a static, where
 * the closing step finds it.
 */
#include "lib/engine_temporary_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/directories.h"
#include "config/config.h"
#include "runtime/engine_switches.h"
#include "runtime/xdg.h"

namespace tessaryn {

namespace {

UniqueFd open_directory(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_CLOEXEC keeps the
    // descriptor out of executed programs, where it would keep the lock alive after this process
    // ended.
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool take_hold(const UniqueFd& directory) {
    // LOCK_NB makes a directory held elsewhere fail at once instead of stalling the start; only an
    // interrupted call is repeated.
    while (::flock(directory.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The directory at `path`, held, when its instance has ended; nothing otherwise. Held while it is
// removed, so that two starts at once never both remove it.
std::optional<UniqueFd> hold_if_ended(const std::filesystem::path& path,
                                      std::chrono::seconds settling) {
    UniqueFd directory = open_directory(path);
    struct stat status {};
    if (!directory || ::fstat(directory.get(), &status) != 0) {
        return std::nullopt;
    }
    // Covers the gap in create() between mkdtemp and the lock: with 60 s of settling, a directory
    // changed 20 s ago is skipped although its lock is free.
    if (std::time(nullptr) - status.st_mtime < settling.count()) {
        return std::nullopt;
    }
    if (!take_hold(directory)) {
        return std::nullopt;
    }
    return directory;
}

// This instance's directory, from the entry step to the end.
std::optional<RunDirectory>& current_run() {
    static std::optional<RunDirectory> run;
    return run;
}

}  // namespace

std::expected<RunDirectory, std::string> RunDirectory::create(const std::filesystem::path& base) {
    // mkdtemp overwrites the six X's in place, so `path` then holds the real name.
    std::string path = (base / run_directory_prefix).string() + "XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
        return std::unexpected(failure_text("failed to create directory", path, errno));
    }
    UniqueFd held = open_directory(path);
    if (!held || !take_hold(held)) {
        // Saved first, because the removal below may overwrite errno.
        const int error = errno;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return std::unexpected(failure_text("failed to hold directory", path, error));
    }
    return RunDirectory(std::filesystem::path(path), std::move(held));
}

void remove_ended_runs(const std::filesystem::path& base, std::chrono::seconds settling) {
    std::error_code error;
    std::vector<std::filesystem::path> runs;
    // Paths are collected before anything is removed, so the iteration never runs over a changing
    // directory. An error ends it, and the runs found so far are still handled.
    for (auto entry = std::filesystem::directory_iterator(base, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (entry->path().filename().string().starts_with(run_directory_prefix)) {
            runs.push_back(entry->path());
        }
    }
    for (const std::filesystem::path& run : runs) {
        if (const std::optional<UniqueFd> held = hold_if_ended(run, settling)) {
            std::filesystem::remove_all(run, error);
        }
    }
}

std::expected<void, std::string> apply_engine_temporary_directory() {
    const auto cache = runtime::resolve_directory(runtime::DirectoryKind::AppCache,
                                                  std::string(config::identifier));
    if (!cache) {
        return {};
    }
    return apply_engine_temporary_directory(*cache);
}

std::expected<void, std::string> apply_engine_temporary_directory(
    const std::filesystem::path& cache) {
    // Kept before it changes, for the programs started for the player.
    runtime::received_temporary_directory();
    const std::filesystem::path base = cache / "tmp";
    if (!create_app_directory(cache) || !create_app_directory(base)) {
        return {};
    }
    remove_ended_runs(base, run_directory_settling);
    auto run = RunDirectory::create(base);
    if (!run) {
        return {};
    }
    const std::string name(runtime::temporary_directory_variable);
    // Changing the environment is not thread-safe, so this belongs before other threads start.
    if (setenv(name.c_str(), run->path().c_str(), 1) != 0) {
        return std::unexpected("failed to set environment variable " + name + " to \"" +
                               run->path().string() + "\": " + std::strerror(errno));
    }
    // Left in the local variable, the lock would end with this function and a later start could
    // remove the directory in use.
    current_run() = std::move(*run);
    return {};
}

void remove_engine_temporary_directory() {
    std::optional<RunDirectory>& run = current_run();
    // Empty when the entry step gave up early or this already ran.
    if (!run) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(run->path(), ignored);
    run.reset();
}

}  // namespace tessaryn
