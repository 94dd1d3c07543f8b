// Child processes for the end-to-end tests: spawn with an exact environment, capture the output
// in files, wait with a deadline, and look at the process tree below a child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace tessaryn::e2e {

// Exactly the variables a child receives; nothing is inherited from the test program.
// Values are bytes: a value need not be valid UTF-8.
class Environment {
  public:
    void set(std::string name, std::string value);
    void unset(std::string_view name);
    std::optional<std::string> get(std::string_view name) const;
    // "NAME=value" entries, as execve takes them.
    std::vector<std::string> entries() const;

  private:
    std::map<std::string, std::string, std::less<>> m_values;
};

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is looked up on the environment's PATH
    Environment environment;
    std::filesystem::path stdout_path;  // empty: /dev/null
    std::filesystem::path stderr_path;  // empty: /dev/null
};

enum class EndKind { Exited, Signalled };

struct ExitStatus {
    EndKind kind = EndKind::Exited;
    int value = 0;  // the exit code, or the signal number

    bool exited_with(int code) const { return kind == EndKind::Exited && value == code; }
};

std::string describe(const ExitStatus& status);

// A spawned child in a process group of its own. Destroying a Process that still runs kills
// its whole group and reaps it, so no test leaves a window or a web process behind.
class Process {
  public:
    static std::expected<Process, std::string> spawn(const SpawnOptions& options);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return m_pid; }
    const std::filesystem::path& stdout_path() const { return m_stdout_path; }
    const std::filesystem::path& stderr_path() const { return m_stderr_path; }
    std::string read_stdout() const;
    std::string read_stderr() const;

    // True while the child has not ended; reaps it when it has.
    bool running();
    // The exit status, or an error when the child still runs at the deadline.
    std::expected<ExitStatus, std::string> wait_for_exit(std::chrono::milliseconds timeout);
    void send_signal(int signal) const;
    // SIGKILL to the whole process group, then reap.
    void kill_group();

  private:
    Process(pid_t pid, std::filesystem::path stdout_path, std::filesystem::path stderr_path);
    bool reap(int wait_flags);

    pid_t m_pid = -1;
    std::optional<ExitStatus> m_status;
    std::filesystem::path m_stdout_path;
    std::filesystem::path m_stderr_path;
};

// Runs a helper program to its end and returns its status; its output goes to the given files.
std::expected<ExitStatus, std::string> run_to_end(const SpawnOptions& options,
                                                  std::chrono::milliseconds timeout);

// Every live process below `ancestor` (children, grandchildren, ...).
std::vector<pid_t> descendants(pid_t ancestor);
// The kernel's short name of a process (at most 15 bytes, e.g. "WebKitWebProces").
std::string command_name(pid_t pid);
// The parent of a live process, from /proc/<pid>/stat.
std::optional<pid_t> parent_of(pid_t pid);
// A process's state letter from /proc/<pid>/stat ('R', 'S', 'Z', ...); 0 once it is gone.
char process_state(pid_t pid);
// True when some ancestor of `pid` below `top` is a bubblewrap process: a web process that the
// engine started in its sandbox.
bool below_bubblewrap(pid_t pid, pid_t top);
// VmRSS of a process in KiB, or -1 when it cannot be read.
long resident_kib(pid_t pid);
// The environment a process was started with, from /proc/<pid>/environ.
std::expected<std::map<std::string, std::string>, std::string> start_environment(pid_t pid);

// Polls `ready` every few milliseconds until it holds or the timeout passes.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

using test::read_file;
std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view content);

}  // namespace tessaryn::e2e
