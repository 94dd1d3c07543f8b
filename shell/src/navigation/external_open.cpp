#include "navigation/external_open.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "base/unique_fd.h"

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

std::error_code os_error(int number) {
    return {number, std::system_category()};
}

std::error_code last_os_error() {
    return os_error(errno);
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
    std::string lower = *text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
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

// Moves a close-on-exec descriptor above the standard streams, so that putting /dev/null on
// descriptors 0 to 2 in the launcher cannot overwrite it (possible only when one of them was
// closed when the descriptor was made).
std::expected<UniqueFd, std::error_code> above_standard_streams(int fd) {
    UniqueFd original(fd);
    if (fd > STDERR_FILENO) {
        return original;
    }
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        return std::unexpected(last_os_error());
    }
    return UniqueFd(moved);
}

std::expected<UniqueFd, std::error_code> open_null_device() {
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    return above_standard_streams(fd);
}

// The launcher reports an exec failure through this pipe; a successful exec closes the write
// end (close-on-exec), which the parent reads as end of file.
struct ReportPipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

std::expected<ReportPipe, std::error_code> open_report_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) < 0) {
        return std::unexpected(last_os_error());
    }
    auto read_end = above_standard_streams(fds[0]);
    auto write_end = above_standard_streams(fds[1]);
    if (!read_end) {
        return std::unexpected(read_end.error());
    }
    if (!write_end) {
        return std::unexpected(write_end.error());
    }
    return ReportPipe{std::move(*read_end), std::move(*write_end)};
}

// The search-path lookup of execvp, done before forking because nothing may allocate between
// fork and exec: the candidate files in the order execvp would try them.
// https://pubs.opengroup.org/onlinepubs/9799919799/functions/exec.html (the "file" argument)
std::vector<std::string> search_path_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    const char* path = std::getenv("PATH");
    // glibc's default search path (confstr(_CS_PATH)) when PATH is not set.
    std::string_view directories = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    while (true) {
        std::size_t colon = directories.find(':');
        std::string_view directory = directories.substr(0, colon);
        // An empty entry names the current directory.
        candidates.push_back(directory.empty() ? program : std::string(directory) + "/" + program);
        if (colon == std::string_view::npos) {
            break;
        }
        directories.remove_prefix(colon + 1);
    }
    return candidates;
}

bool is_variable(const char* entry, std::string_view name) {
    return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

std::string_view variable_name(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// Everything the launcher process needs, built before forking. The pointer arrays point into
// the strings of the launcher (or of the inherited environment), which outlive the start.
struct ExecPlan {
    std::vector<std::string> candidates;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

ExecPlan make_exec_plan(const Launcher& launcher) {
    ExecPlan plan;
    plan.candidates = search_path_candidates(launcher.program);
    plan.argv.push_back(const_cast<char*>(launcher.program.c_str()));
    for (const std::string& argument : launcher.arguments) {
        plan.argv.push_back(const_cast<char*>(argument.c_str()));
    }
    plan.argv.push_back(nullptr);

    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        bool replaced = std::any_of(
            launcher.extra_environment.begin(), launcher.extra_environment.end(),
            [&](const std::string& extra) { return is_variable(*entry, variable_name(extra)); });
        if (!replaced) {
            plan.envp.push_back(*entry);
        }
    }
    for (const std::string& extra : launcher.extra_environment) {
        plan.envp.push_back(const_cast<char*>(extra.c_str()));
    }
    plan.envp.push_back(nullptr);
    return plan;
}

// A NUL byte would silently cut an argument short; such a launcher is not started at all.
bool has_nul_byte(const Launcher& launcher) {
    auto contains_nul = [](const std::string& text) {
        return text.find('\0') != std::string::npos;
    };
    return contains_nul(launcher.program) ||
           std::any_of(launcher.arguments.begin(), launcher.arguments.end(), contains_nul) ||
           std::any_of(launcher.extra_environment.begin(), launcher.extra_environment.end(),
                       contains_nul);
}

// From here to the exec only async-signal-safe calls: the parent may have other threads,
// whose locks (the allocator's among them) are copied into the child in whatever state.

[[noreturn]] void report_and_exit(int report_fd, int error) {
    [[maybe_unused]] ssize_t written = ::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void become_launcher(const ExecPlan& plan, int null_fd, int report_fd) {
    if (::setsid() < 0) {
        report_and_exit(report_fd, errno);
    }
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::dup2(null_fd, stream) < 0) {
            report_and_exit(report_fd, errno);
        }
    }
    // An ignored signal stays ignored across exec; the shell ignores SIGPIPE for itself only.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t no_signals;
    ::sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);

    // execvp's rules: a missing or inaccessible candidate moves on to the next one; any other
    // failure ends the search; when all fail, EACCES wins if any candidate gave it.
    int error = ENOENT;
    bool denied = false;
    for (const std::string& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv.data(), plan.envp.data());
        error = errno;
        switch (error) {
            case EACCES:
                denied = true;
                break;
            case ENOENT:
            case ENOTDIR:
            case ESTALE:
            case ENODEV:
            case ETIMEDOUT:
                break;
            default:
                report_and_exit(report_fd, error);
        }
    }
    report_and_exit(report_fd, denied ? EACCES : error);
}

[[noreturn]] void run_intermediate_child(const ExecPlan& plan, int null_fd, int report_fd) {
    // _Fork, unlike fork, runs no at-fork handlers and is async-signal-safe.
    pid_t launcher = ::_Fork();
    if (launcher < 0) {
        report_and_exit(report_fd, errno);
    }
    if (launcher == 0) {
        become_launcher(plan, null_fd, report_fd);
    }
    // Ending at once hands the launcher to init, so it never becomes our zombie.
    ::_exit(0);
}

// ---- Back in the parent --------------------------------------------------------------------

void reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// End of file: the launcher was executed. An int: the error that stopped the start.
std::expected<void, std::error_code> read_report(int report_fd) {
    std::array<char, sizeof(int)> buffer{};
    std::size_t received = 0;
    while (received < buffer.size()) {
        ssize_t n = ::read(report_fd, buffer.data() + received, buffer.size() - received);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(last_os_error());
        }
        if (n == 0) {
            break;
        }
        received += static_cast<std::size_t>(n);
    }
    if (received == 0) {
        return {};
    }
    if (received < buffer.size()) {
        return std::unexpected(os_error(EIO));
    }
    int error = 0;
    std::memcpy(&error, buffer.data(), sizeof error);
    return std::unexpected(os_error(error));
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

std::expected<void, std::error_code> start_detached(const Launcher& launcher) {
    if (has_nul_byte(launcher)) {
        return std::unexpected(os_error(EINVAL));
    }
    if (launcher.program.empty()) {
        return std::unexpected(os_error(ENOENT));
    }
    const ExecPlan plan = make_exec_plan(launcher);
    auto null_device = open_null_device();
    if (!null_device) {
        return std::unexpected(null_device.error());
    }
    auto report = open_report_pipe();
    if (!report) {
        return std::unexpected(report.error());
    }

    pid_t child = ::fork();
    if (child < 0) {
        return std::unexpected(last_os_error());
    }
    if (child == 0) {
        run_intermediate_child(plan, null_device->get(), report->write_end.get());
    }
    // Our copy of the write end must go, or the read below would never see end of file.
    report->write_end.reset();
    reap(child);
    return read_report(report->read_end.get());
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

std::expected<void, std::error_code> tarayiciya_ver(std::string_view url) {
    // Both answers are found once per process; static initialisation is thread-safe.
    static const bool wsl_kernel = runs_on_wsl_kernel("/");
    static const bool in_docker = runs_in_docker("/");
    HostKind host = wsl_kernel && !in_docker ? HostKind::Wsl : HostKind::Linux;
    return tarayiciya_ver(url, host);
}

}  // namespace tessaryn
