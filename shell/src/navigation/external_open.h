// Hands a URL to the desktop, so that the user's default browser opens it outside the shell.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessaryn {

// Which launchers the host offers: under WSL the Windows side's PowerShell is tried first.
enum class HostKind { Linux, Wsl };

// One launcher start: the program (named without a directory and looked up on PATH), its
// arguments after the program name, and "NAME=value" entries that are added to the inherited
// environment for this launcher only (replacing a variable of the same name).
struct Launcher {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> extra_environment;
};

// Carries the target to the Windows side under WSL; listed at the front of WSLENV.
inline constexpr std::string_view wsl_target_variable = "TESSARYN_OPEN_TARGET";

// Host detection. `root` stands for "/" so that tests can probe a tree of fixture files.
// The kernel is WSL's when <root>/proc/sys/kernel/osrelease, or else <root>/proc/version,
// mentions "microsoft" in any letter case.
bool runs_on_wsl_kernel(const std::filesystem::path& root);
// True when <root>/.dockerenv exists or <root>/proc/self/cgroup mentions "docker".
bool runs_in_docker(const std::filesystem::path& root);
// Wsl only on a WSL kernel outside a Docker container.
HostKind detect_host(const std::filesystem::path& root);

// The launchers to try for `url`, in order. Reads the inherited WSLENV for the WSL entry.
std::vector<Launcher> launchers_for(std::string_view url, HostKind host);

// Starts `launcher` fully detached (its parent exits at once, it leads a session of its own and
// its standard streams are on /dev/null), so that it is never a child of this process.
// Succeeds once the program has been executed; its exit status is never looked at. A start that
// fails answers an errno-based code (ENOENT when the program is on no PATH directory, EACCES when
// it is not executable, EINVAL for a NUL byte in any of the texts). Descriptors of this process
// that are not close-on-exec are inherited. Expects this process's standard streams to be open,
// as the program's entry sees to (reopen_closed_standard_streams): with them closed, GLib 2.74
// can take a launcher that could not be executed for started.
std::expected<void, std::error_code> start_detached(const Launcher& launcher);

// The environment the program received ("NAME=value" entries, as execve takes them). The program
// points the web engine's cache home at its own directory (runtime/xdg.h) and may set the engine's
// shared memory switch (runtime/engine_switches.h); a program it starts for the player, or in its
// own place, gets their values back as they came.
std::vector<std::string> received_environment();

// Starts the first launcher of `launchers_for(url, host)` that can be started; when none can,
// answers the error of the last failed start. Writes no log record.
std::expected<void, std::error_code> tarayiciya_ver(std::string_view url, HostKind host);

// tarayiciya_ver on this machine: whether it is WSL outside Docker is probed on first use and
// remembered. Its own name, so that it can stand wherever a hand-off function is asked for.
std::expected<void, std::error_code> open_in_system_browser(std::string_view url);

}  // namespace tessaryn
