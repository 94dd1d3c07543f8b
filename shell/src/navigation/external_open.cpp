#include "navigation/external_open.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/glib_ptr.h"
#include "runtime/engine_switches.h"
#include "runtime/xdg.h"

extern char** environ;

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

std::error_code os_error(int number) {
    return {number, std::system_category()};
}

// ---- Host detection ------------------------------------------------------------------------

std::optional<std::string> read_text(const fs::path& path) {
    // /proc files report a size of 0, so read until the end instead of by size.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

bool mentions_microsoft(const std::optional<std::string>& text) {
    if (!text) {
        return false;
    }
    std::string lower;
    append_ascii_lowercase(*text, lower);
    return lower.find("microsoft") != std::string::npos;
}

// ---- The launcher table --------------------------------------------------------------------

// Runs in PowerShell on the Windows side: an existing item named literally by the target is
// opened as that item, anything else (a URL) through Start-Process; the first error stops it.
std::string wsl_launch_script() {
    std::string variable = "$env:" + std::string(wsl_target_variable);
    return "$ErrorActionPreference = 'Stop'; $target = " + variable +
           "; if (Test-Path -LiteralPath $target) { Invoke-Item -LiteralPath $target }"
           " else { Start-Process -FilePath $target }";
}

Launcher wsl_launcher(std::string_view url) {
    std::string target_entry = std::string(wsl_target_variable) + "=" + std::string(url);
    std::string wslenv = "WSLENV=" + std::string(wsl_target_variable);
    if (const char* inherited = std::getenv("WSLENV"); inherited != nullptr && *inherited != '\0') {
        wslenv += ":";
        wslenv += inherited;
    }
    return Launcher{"powershell.exe",
                    {"-NoProfile", "-NonInteractive", "-Command", wsl_launch_script()},
                    {std::move(target_entry), std::move(wslenv)}};
}

// A text that begins with "-" would be read as an option, so it is made a relative path.
std::string as_operand(std::string_view url) {
    if (url.starts_with('-')) {
        return "./" + std::string(url);
    }
    return std::string(url);
}

// ---- Detached start ------------------------------------------------------------------------

// GLib takes C strings, so a NUL byte would silently cut an argument short; such a launcher is
// not started at all.
bool has_nul_byte(const Launcher& launcher) {
    auto contains_nul = [](const std::string& text) {
        return text.find('\0') != std::string::npos;
    };
    return contains_nul(launcher.program) ||
           std::any_of(launcher.arguments.begin(), launcher.arguments.end(), contains_nul) ||
           std::any_of(launcher.extra_environment.begin(), launcher.extra_environment.end(),
                       contains_nul);
}

GStrvPtr strv_of(const std::vector<std::string>& entries) {
    GStrvPtr strv(g_new0(gchar*, entries.size() + 1));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        strv.get()[i] = g_strdup(entries[i].c_str());
    }
    return strv;
}

// The received environment with the launcher's "NAME=value" entries set over it. An entry
// without a name is refused.
std::expected<GStrvPtr, std::error_code> launcher_environment(const Launcher& launcher) {
    GStrvPtr envp = strv_of(received_environment());
    for (const std::string& entry : launcher.extra_environment) {
        const std::size_t equals = entry.find('=');
        if (equals == 0 || equals == std::string::npos) {
            return std::unexpected(os_error(EINVAL));
        }
        const std::string name = entry.substr(0, equals);
        // g_environ_setenv replaces only the first entry of a name that the environment holds
        // twice; unsetting removes them all.
        envp.reset(g_environ_unsetenv(envp.release(), name.c_str()));
        envp.reset(
            g_environ_setenv(envp.release(), name.c_str(), entry.c_str() + equals + 1, TRUE));
    }
    // The program is looked up on this environment's PATH (G_SPAWN_SEARCH_PATH_FROM_ENVP). For
    // an unset PATH GLib would search "/bin:/usr/bin:.", the current directory included; glibc's
    // execvp default (confstr(_CS_PATH)) is set in its place.
    if (g_environ_getenv(envp.get(), "PATH") == nullptr) {
        envp.reset(g_environ_setenv(envp.release(), "PATH", "/bin:/usr/bin", TRUE));
    }
    return envp;
}

// Runs in the launcher after GLib's own set-up, just before exec: only async-signal-safe calls,
// since the parent may have other threads whose locks are copied into the child in any state.
// What is done here GLib has no flag for.
void prepare_launcher(gpointer /*unused*/) {
    // A session (and process group) of its own. It cannot fail: the launcher is a freshly forked
    // process, which leads no process group.
    ::setsid();
    // The program ignores SIGPIPE for itself, and an ignored signal stays ignored across exec.
    // (GLib 2.74 resets it too, but does not document doing so.)
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    // GLib leaves the signal mask of the thread that started the launcher, and exec keeps it.
    sigset_t no_signals;
    ::sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
}

// GLib reports a failed exec by a G_SPAWN_ERROR code named after its errno; the errno comes back
// here, since callers and tests compare against std::errc.
std::error_code spawn_error_code(const GError& error) {
    if (error.domain != G_SPAWN_ERROR) {
        return os_error(EIO);
    }
    switch (error.code) {
        case G_SPAWN_ERROR_FORK:
            return os_error(ENOMEM);  // fork failed, "due to lack of memory" in GLib's words
        case G_SPAWN_ERROR_ACCES:
            return os_error(EACCES);
        case G_SPAWN_ERROR_PERM:
            return os_error(EPERM);
        case G_SPAWN_ERROR_TOO_BIG:
            return os_error(E2BIG);
        case G_SPAWN_ERROR_NOEXEC:
            return os_error(ENOEXEC);
        case G_SPAWN_ERROR_NAMETOOLONG:
            return os_error(ENAMETOOLONG);
        case G_SPAWN_ERROR_NOENT:
            return os_error(ENOENT);
        case G_SPAWN_ERROR_NOMEM:
            return os_error(ENOMEM);
        case G_SPAWN_ERROR_NOTDIR:
            return os_error(ENOTDIR);
        case G_SPAWN_ERROR_LOOP:
            return os_error(ELOOP);
        case G_SPAWN_ERROR_TXTBUSY:
            return os_error(ETXTBSY);
        case G_SPAWN_ERROR_NFILE:
            return os_error(ENFILE);
        case G_SPAWN_ERROR_MFILE:
            return os_error(EMFILE);
        case G_SPAWN_ERROR_INVAL:
            return os_error(EINVAL);
        case G_SPAWN_ERROR_ISDIR:
            return os_error(EISDIR);
        case G_SPAWN_ERROR_LIBBAD:
            return os_error(ELIBBAD);
        default:
            // G_SPAWN_ERROR_IO, _READ (the report pipe), _CHDIR (no directory is given) and
            // _FAILED (a pipe or a standard stream could not be set up): no errno to give back.
            return os_error(EIO);
    }
}

}  // namespace

bool runs_on_wsl_kernel(const fs::path& root) {
    return mentions_microsoft(read_text(root / "proc/sys/kernel/osrelease")) ||
           mentions_microsoft(read_text(root / "proc/version"));
}

bool runs_in_docker(const fs::path& root) {
    std::error_code ignored;
    if (fs::exists(root / ".dockerenv", ignored)) {
        return true;
    }
    std::optional<std::string> cgroup = read_text(root / "proc/self/cgroup");
    return cgroup && cgroup->find("docker") != std::string::npos;
}

HostKind detect_host(const fs::path& root) {
    return runs_on_wsl_kernel(root) && !runs_in_docker(root) ? HostKind::Wsl : HostKind::Linux;
}

std::vector<Launcher> launchers_for(std::string_view url, HostKind host) {
    std::vector<Launcher> launchers;
    if (host == HostKind::Wsl) {
        launchers.push_back(wsl_launcher(url));
    }
    std::string operand = as_operand(url);
    launchers.push_back(Launcher{"xdg-open", {operand}, {}});
    launchers.push_back(Launcher{"gio", {"open", operand}, {}});
    launchers.push_back(Launcher{"gnome-open", {operand}, {}});
    // kde-open takes "--" as the end of its options, so the text goes unchanged.
    launchers.push_back(Launcher{"kde-open", {"--", std::string(url)}, {}});
    return launchers;
}

std::vector<std::string> received_environment() {
    // The variables the program sets for the web engine's processes, and what it received.
    const std::pair<std::string_view, const std::optional<std::string>&> set_for_engine[] = {
        {runtime::engine_cache_home_variable, runtime::received_cache_home()},
        {runtime::shared_memory_switch_variable, runtime::received_shared_memory_switch()},
        {runtime::temporary_directory_variable, runtime::received_temporary_directory()},
    };
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (std::ranges::none_of(set_for_engine,
                                 [&](const auto& variable) { return variable.first == name; })) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, received] : set_for_engine) {
        if (received) {
            entries.push_back(std::string(name) + "=" + *received);
        }
    }
    return entries;
}

std::expected<void, std::error_code> start_detached(const Launcher& launcher) {
    if (has_nul_byte(launcher)) {
        return std::unexpected(os_error(EINVAL));
    }
    auto envp = launcher_environment(launcher);
    if (!envp) {
        return std::unexpected(envp.error());
    }
    std::vector<const gchar*> argv;
    argv.push_back(launcher.program.c_str());
    for (const std::string& argument : launcher.arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib starts the launcher from an intermediate child that
    // exits at once and is reaped here, so the launcher is never our child; it reports an exec
    // failure through a close-on-exec pipe and returns once the exec has happened. Standard
    // input is /dev/null unless G_SPAWN_CHILD_INHERITS_STDIN is given. Descriptors this process
    // opened without close-on-exec are inherited, as by a plain fork and exec.
    const auto flags =
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_LEAVE_DESCRIPTORS_OPEN);
    GErrorPtr error;
    const gboolean started = g_spawn_async_with_pipes_and_fds(
        nullptr, argv.data(), envp->get(), flags, prepare_launcher, nullptr, -1, -1, -1, nullptr,
        nullptr, 0, nullptr, nullptr, nullptr, nullptr, error.out());
    if (!started) {
        return std::unexpected(error ? spawn_error_code(*error.get()) : os_error(EIO));
    }
    return {};
}

std::expected<void, std::error_code> tarayiciya_ver(std::string_view url, HostKind host) {
    std::error_code last_error = os_error(ENOENT);
    for (const Launcher& launcher : launchers_for(url, host)) {
        auto started = start_detached(launcher);
        if (started) {
            return {};
        }
        last_error = started.error();
    }
    return std::unexpected(last_error);
}

std::expected<void, std::error_code> open_in_system_browser(std::string_view url) {
    // Both answers are found once per process; static initialisation is thread-safe.
    static const bool wsl_kernel = runs_on_wsl_kernel("/");
    static const bool in_docker = runs_in_docker("/");
    HostKind host = wsl_kernel && !in_docker ? HostKind::Wsl : HostKind::Linux;
    return tarayiciya_ver(url, host);
}

}  // namespace tessaryn
