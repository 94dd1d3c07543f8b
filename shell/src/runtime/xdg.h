// Per-user directories after the XDG Base Directory Specification
// (https://specifications.freedesktop.org/basedir-spec/latest/). Resolution is pure: nothing is
// created or checked on disk.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaryn::runtime {

enum class DirectoryKind {
    DataHome,      // $XDG_DATA_HOME, else ~/.local/share
    AppData,       // data home / identifier
    AppLocalData,  // data home / identifier (the same directory; holds website data)
    AppLog,        // data home / identifier / logs
    AppConfig,     // ($XDG_CONFIG_HOME, else ~/.config) / identifier
    AppCache,      // ($XDG_CACHE_HOME, else ~/.cache) / identifier
};

// What resolution reads from the process, injectable so that tests can pin it.
struct Environment {
    // An environment variable's value, or nullptr when unset: getenv's contract.
    std::function<const char*(const char* name)> variable;
    // The home directory of the current user's password database entry, if there is one.
    std::function<std::optional<std::string>()> password_database_home;
};

// The variable from which the web engine's processes take their cache home. The program points it
// at its own cache directory as it starts (lib/process_entry.h), so that the sandboxed web process
// is given that directory and no other program's caches.
inline constexpr std::string_view engine_cache_home_variable = "XDG_CACHE_HOME";

// The value the process received for engine_cache_home_variable (nullopt: unset), read once at the
// first call. The program's own directories and the programs it starts for the player use this
// value, not the one the program gave the engine.
const std::optional<std::string>& received_cache_home();

// The real process environment, with engine_cache_home_variable as the process received it, and
// the password database.
Environment process_environment();

// The current user's home directory from the password database (getpwuid_r), if any.
std::optional<std::string> password_database_home();

// The directory of `kind` for the application `identifier`, or an error when it lies under the
// home directory and no home directory can be determined.
std::expected<std::filesystem::path, std::string> resolve_directory(DirectoryKind kind,
                                                                    std::string_view identifier,
                                                                    const Environment& environment);

// The same, against the real process environment.
std::expected<std::filesystem::path, std::string> resolve_directory(DirectoryKind kind,
                                                                    std::string_view identifier);

}  // namespace tessaryn::runtime
