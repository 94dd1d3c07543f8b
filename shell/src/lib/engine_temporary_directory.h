// The web engine's temporary files. The engine keeps a copy of every file that a page writes
// through the origin private file system (`createWritable()`) in its temporary directory, and
// never removes one, while the program runs or after it (WebKitGTK 2.50 and 2.54): in the shared
// /tmp, often held in memory, a game's saves and asset caches would pile up until the machine
// restarts. So the engine's processes, which inherit the program's environment, get a temporary
// directory of the program's own: one per running instance, under the program's cache directory
// (which the sandboxed web process is given too), removed as the program ends. A start also
// removes the directories of instances that ended without removing theirs.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace tessaryn {

// The name of each instance's directory begins with this.
inline constexpr std::string_view run_directory_prefix = "run-";

// How long a run's directory that no instance holds is left alone: one being made by an instance
// that starts just now is not held yet.
inline constexpr std::chrono::seconds run_directory_settling{60};

// One instance's directory, held (flock) for as long as the process lives, so that no other
// instance's start removes it.
class RunDirectory {
  public:
    // A new directory under `base` (which must exist), owner-only.
    static std::expected<RunDirectory, std::string> create(const std::filesystem::path& base);

    const std::filesystem::path& path() const { return m_path; }

  private:
    RunDirectory(std::filesystem::path path, UniqueFd held)
        : m_path(std::move(path)), m_held(std::move(held)) {}

    std::filesystem::path m_path;
    UniqueFd m_held;
};

// Removes each run directory under `base` whose instance has ended: none holds it, and it has not
// changed for `settling`. Anything else under `base` stays.
void remove_ended_runs(const std::filesystem::path& base, std::chrono::seconds settling);

// The entry step: makes this instance's directory under the program's cache directory, after
// removing those of ended instances, and points runtime::temporary_directory_variable at it. The
// programs started for the player get the variable as it came. Without a home directory, or where
// the directory cannot be made, nothing changes: the engine keeps the shared one.
std::expected<void, std::string> apply_engine_temporary_directory();

// The same, under the cache directory `cache`.
std::expected<void, std::string> apply_engine_temporary_directory(
    const std::filesystem::path& cache);

// At the program's end: this instance's directory, and what the engine left in it, go.
void remove_engine_temporary_directory();

}  // namespace tessaryn
