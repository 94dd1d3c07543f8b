#include "lib/web_sandbox.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/glib_ptr.h"
#include "lib/start_recovery.h"
#include "logging/outside_text.h"

extern char** environ;

namespace tessaryn {

namespace {

// Enough for bubblewrap's one-line complaint; the rest is read and dropped.
constexpr std::size_t kept_error_bytes = 1024;

// The first non-empty line of a program's error output, as valid UTF-8 without control
// characters, so that it can stand in a log record.
std::string first_line(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            const GCharPtr valid(g_utf8_make_valid(line.data(), static_cast<gssize>(line.size())));
            std::string clean(valid.get());
            for (char& c : clean) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    c = ' ';
                }
            }
            return clean;
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return {};
}

// The spawn's file actions, released on every path.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

  private:
    posix_spawn_file_actions_t m_actions;
};

// The trial's descriptors, at the numbers the engine's call has them too: the options, the
// seccomp filter, the information bubblewrap writes about the sandbox.
constexpr int options_descriptor = 3;
constexpr int seccomp_descriptor = 4;
constexpr int information_descriptor = 5;

// One instruction: allow every system call. bubblewrap installs it as it installs the engine's
// filter, so a kernel without seccomp filters refuses both alike.
std::string allow_everything_filter() {
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    return std::string(reinterpret_cast<const char*>(&allow), sizeof allow);
}

// bubblewrap reads the file named by --args as NUL-terminated arguments.
std::string nul_separated(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        text += argument;
        text += '\0';
    }
    return text;
}

// A memory file holding `bytes`, read from its start, at a descriptor number above the ones the
// program is given, so that placing one never overwrites another.
std::expected<UniqueFd, std::string> memory_file(std::string_view bytes) {
    const UniqueFd created(::memfd_create("tessaryn-bubblewrap-trial", MFD_CLOEXEC));
    if (!created) {
        return std::unexpected(std::string("memfd_create: ") + std::strerror(errno));
    }
    for (std::string_view left = bytes; !left.empty();) {
        const ssize_t written = ::write(created.get(), left.data(), left.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return std::unexpected(std::string("write: ") + std::strerror(errno));
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::lseek(created.get(), 0, SEEK_SET) != 0) {
        return std::unexpected(std::string("lseek: ") + std::strerror(errno));
    }
    constexpr int above_the_given_numbers = 10;
    UniqueFd moved(::fcntl(created.get(), F_DUPFD_CLOEXEC, above_the_given_numbers));
    if (!moved) {
        return std::unexpected(std::string("fcntl: ") + std::strerror(errno));
    }
    return moved;
}

}  // namespace

SandboxSetting read_sandbox_setting(const char* value) {
    const std::string_view text = value != nullptr ? value : "";
    if (text.empty()) {
        return {SandboxChoice::FindOut, true};
    }
    if (text == "1") {
        return {SandboxChoice::Always, true};
    }
    if (text == "0") {
        return {SandboxChoice::Never, true};
    }
    return {SandboxChoice::FindOut, false};
}

BubblewrapTrial bubblewrap_trial() {
    // The namespaces and the kernel file systems that the engine asks of bubblewrap for its web
    // process: where one of them is refused (containers often refuse a new /proc), the web
    // process could not start either. The engine gives its options through --args, installs a
    // seccomp filter and asks for the sandbox's information on a descriptor; an older bubblewrap
    // or a kernel without seccomp filters refuses those.
    const std::vector<std::string> options = {
        "--unshare-uts",
        "--unshare-pid",
        "--unshare-net",
        "--ro-bind",
        "/",
        "/",
        "--dev",
        "/dev",
        "--proc",
        "/proc",
        "--tmpfs",
        "/tmp",
        "--info-fd",
        std::to_string(information_descriptor),
        "--seccomp",
        std::to_string(seccomp_descriptor),
    };
    return {
        {std::string(bubblewrap_path), "--args", std::to_string(options_descriptor), "--", "true"},
        {{options_descriptor, nul_separated(options)},
         {seccomp_descriptor, allow_everything_filter()},
         {information_descriptor, {}}},
    };
}

SandboxProbe::SandboxProbe(std::string program, pid_t pid, UniqueFd errors,
                           std::chrono::milliseconds timeout)
    : m_program(std::move(program)),
      m_pid(pid),
      m_errors(std::move(errors)),
      m_timeout(timeout),
      m_deadline(std::chrono::steady_clock::now() + timeout) {}

SandboxProbe::SandboxProbe(SandboxProbe&& other) noexcept
    : m_program(std::move(other.m_program)),
      m_pid(std::exchange(other.m_pid, -1)),
      m_errors(std::move(other.m_errors)),
      m_timeout(other.m_timeout),
      m_deadline(other.m_deadline),
      m_error_text(std::move(other.m_error_text)),
      m_result(std::move(other.m_result)) {}

SandboxProbe::~SandboxProbe() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

SandboxProbe SandboxProbe::failed(std::string reason) {
    SandboxProbe probe({}, -1, UniqueFd(), {});
    probe.m_result = std::unexpected(std::move(reason));
    return probe;
}

SandboxProbe SandboxProbe::start(const std::vector<std::string>& command,
                                 std::chrono::milliseconds timeout,
                                 const std::vector<DescriptorData>& descriptors) {
    const std::string& program = command.at(0);
    std::vector<UniqueFd> given;
    for (const DescriptorData& data : descriptors) {
        auto file = memory_file(data.bytes);
        if (!file) {
            return failed(program + " başlatılamadı: " + file.error());
        }
        given.push_back(std::move(*file));
    }
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return failed(program + " başlatılamadı: " + std::strerror(errno));
    }
    UniqueFd read_end(pipe_ends[0]);
    UniqueFd write_end(pipe_ends[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    // dup2 clears close-on-exec on the child's descriptor 2 only.
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        posix_spawn_file_actions_adddup2(actions.get(), given[i].get(), descriptors[i].number);
    }

    std::vector<char*> argv;
    for (const auto& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawned != 0) {
        return failed(program + " başlatılamadı: " + std::strerror(spawned));
    }
    return SandboxProbe(program, pid, std::move(read_end), timeout);
}

const std::expected<void, std::string>& SandboxProbe::result() {
    if (!m_result) {
        m_result = wait_for_end();
    }
    return *m_result;
}

bool SandboxProbe::read_errors_until_deadline() {
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd waiting{m_errors.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = ::read(m_errors.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return true;
        }
        const std::size_t room = kept_error_bytes - std::min(kept_error_bytes, m_error_text.size());
        m_error_text.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
}

std::expected<void, std::string> SandboxProbe::wait_for_end() {
    const bool ended = read_errors_until_deadline();
    m_errors.reset();
    if (!ended) {
        ::kill(m_pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (!ended) {
        return std::unexpected(m_program +
                               " zamanında bitmedi: " + std::to_string(m_timeout.count()) + " ms");
    }
    if (WIFSIGNALED(status)) {
        return std::unexpected(m_program +
                               " sinyalle sona erdi: " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        std::string reason = m_program + " çıkış durumu " + std::to_string(WEXITSTATUS(status));
        if (const std::string line = first_line(m_error_text); !line.empty()) {
            reason += ": " + line;
        }
        return std::unexpected(reason);
    }
    return {};
}

WebSandboxCheck WebSandboxCheck::begin(const char* variable_value,
                                       std::optional<std::string> earlier_failure) {
    WebSandboxCheck check(read_sandbox_setting(variable_value), std::move(earlier_failure));
    if (check.m_setting.choice == SandboxChoice::FindOut && !check.m_earlier_failure) {
        const BubblewrapTrial trial = bubblewrap_trial();
        check.m_probe.emplace(
            SandboxProbe::start(trial.command, bubblewrap_probe_timeout, trial.descriptors));
    }
    return check;
}

SandboxDecision WebSandboxCheck::decide() {
    switch (m_setting.choice) {
        case SandboxChoice::Always:
            return {true, {}};
        case SandboxChoice::Never:
            return {false, std::string(web_sandbox_variable) + "=0"};
        case SandboxChoice::FindOut:
            break;
    }
    if (m_earlier_failure) {
        // The evidence comes from a file: it is written as outside text.
        return {false, std::string(previous_start_failed_reason) +
                           logging::outside_text(*m_earlier_failure, max_evidence_bytes)};
    }
    const auto& outcome = m_probe->result();
    if (!outcome) {
        return {false, outcome.error()};
    }
    return {true, {}};
}

}  // namespace tessaryn
