/*
 * Resolves per-user directories from two sources supplied by an Environment: variables and the
 * password database. A request enters at resolve_directory, which picks a variable and a fallback
 * for the kind, then goes down through base_directory to home_directory, with app_directory adding
 * the identifier where the kind needs it. The home directory is looked up only when the variable
 * holds no absolute path, so a missing home is no error while the variable is usable. Errors
 * travel back up unchanged as the unexpected value.
 */
#include "runtime/xdg.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tessaryn::runtime {

namespace {

const char* read_variable(const Environment& environment, const char* name) {
    // Calling an empty std::function would throw, so an Environment without a reader counts as
    // having every variable unset.
    return environment.variable ? environment.variable(name) : nullptr;
}

// The home directory: "HOME" when it is set and not empty, else the password database.
std::expected<std::filesystem::path, std::string> home_directory(const Environment& environment) {
    const char* home = read_variable(environment, "HOME");
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    if (environment.password_database_home) {
        if (std::optional<std::string> entry = environment.password_database_home();
            entry && !entry->empty()) {
            return std::filesystem::path(*entry);
        }
    }
    return std::unexpected(
        "no home directory: HOME is unset or empty and the password database has no home for "
        "the current user");
}

// A base directory variable counts only when it is set to an absolute path; an empty or
// relative value is ignored as the XDG rules require.
std::expected<std::filesystem::path, std::string> base_directory(
    const Environment& environment, const char* variable, std::string_view fallback_under_home) {
    const char* value = read_variable(environment, variable);
    if (value != nullptr && *value == '/') {
        return std::filesystem::path(value);
    }
    auto home = home_directory(environment);
    if (!home) {
        return home;
    }
    // With HOME=/home/ada and XDG_CONFIG_HOME unset or relative, ".config" gives
    // /home/ada/.config. The fallback must be relative, because operator/ drops the left side when
    // the right side is absolute.
    return *home / fallback_under_home;
}

std::expected<std::filesystem::path, std::string> app_directory(
    const Environment& environment, const char* variable, std::string_view fallback_under_home,
    std::string_view identifier) {
    auto base = base_directory(environment, variable, fallback_under_home);
    if (!base) {
        return base;
    }
    return *base / identifier;
}

}  // namespace

const std::optional<std::string>& received_cache_home() {
    // Read once, at the first call: the program makes it before it points the variable at its own
    // cache directory.
    static const std::optional<std::string> received = [] {
        const char* value = std::getenv(std::string(engine_cache_home_variable).c_str());
        // Copied into a string because a later change to the environment may invalidate getenv's
        // pointer.
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }();
    return received;
}

Environment process_environment() {
    return Environment{
        .variable = [](const char* name) -> const char* {
            if (name == engine_cache_home_variable) {
                const std::optional<std::string>& received = received_cache_home();
                // The pointer stays valid after the return because the string it points into is a
                // static that never changes.
                return received ? received->c_str() : nullptr;
            }
            return std::getenv(name);
        },
        .password_database_home = [] { return password_database_home(); },
    };
}

std::optional<std::string> password_database_home() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest; 4096 is then only a first try, as the loop
    // below can grow the buffer.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. From 4096 bytes the buffer doubles eight times to 1
        // MiB; a further ERANGE then ends in nullopt instead of another round.
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry is reported as error 0 with a null result, so both need testing.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) {
            return std::nullopt;
        }
        // pw_dir points into the local buffer, so the text is copied out before that is freed.
        return std::string(found->pw_dir);
    }
}

std::expected<std::filesystem::path, std::string> resolve_directory(
    DirectoryKind kind, std::string_view identifier, const Environment& environment) {
    switch (kind) {
        case DirectoryKind::DataHome:
            return base_directory(environment, "XDG_DATA_HOME", ".local/share");
        case DirectoryKind::AppData:
        case DirectoryKind::AppLocalData:
            return app_directory(environment, "XDG_DATA_HOME", ".local/share", identifier);
        case DirectoryKind::AppLog: {
            auto app = app_directory(environment, "XDG_DATA_HOME", ".local/share", identifier);
            if (!app) {
                return app;
            }
            return *app / "logs";
        }
        case DirectoryKind::AppConfig:
            return app_directory(environment, "XDG_CONFIG_HOME", ".config", identifier);
        case DirectoryKind::AppCache:
            return app_directory(environment, "XDG_CACHE_HOME", ".cache", identifier);
    }
    // Reached only when kind holds a value that is none of the enumerators.
    return std::unexpected("unknown directory kind");
}

std::expected<std::filesystem::path, std::string> resolve_directory(DirectoryKind kind,
                                                                    std::string_view identifier) {
    return resolve_directory(kind, identifier, process_environment());
}

}  // namespace tessaryn::runtime
