#include "update/update_helper.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "logging/log.h"
#include "update/record_relay.h"
#include "update/update_check.h"

extern char** environ;

namespace tessaryn::update {
namespace {

using logging::Level;

void report_failure(std::string_view error) {
    if (logging::enabled(Level::Warn)) {
        logging::write(Level::Warn, logging::program_target,
                       "güncelleme denetimi başarısız: " + std::string(error));
    }
}

struct Helper {
    pid_t pid = -1;
    UniqueFd output;  // the read end of the helper's standard output
};

std::optional<Helper> start_helper(const std::filesystem::path& helper,
                                   const UpdaterSettings& settings) {
    if (::access(helper.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    // Everything the child needs is made before the fork: after it, in a process with other
    // threads, the child may only make async-signal-safe calls.
    std::vector<std::string> arguments{helper.string()};
    arguments.insert(arguments.end(), settings.endpoints.begin(), settings.endpoints.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        // Killed when the starting thread ends, which waits for it, so with the program; the
        // setting survives exec. The parent may have ended before it was made.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent ||
            ::dup2(write_end.get(), STDOUT_FILENO) < 0) {
            ::_exit(127);
        }
        // Nothing of the program's (its X connection, its log file) reaches the helper.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    return Helper{pid, std::move(read_end)};
}

std::string describe_end(int status) {
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The helper's log: every record, framed, to one descriptor.
class RelaySink : public logging::Sink {
  public:
    explicit RelaySink(int fd) : m_fd(fd) {}

    void write(Level level, std::string_view target, std::string_view message) override {
        const std::string frame = encode_record(level, target, message);
        std::lock_guard lock(m_mutex);
        for (std::size_t written = 0; written < frame.size();) {
            const ssize_t count = ::write(m_fd, frame.data() + written, frame.size() - written);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return;  // the program is gone; nobody reads the record
            }
            written += static_cast<std::size_t>(count);
        }
    }

  private:
    int m_fd;
    std::mutex m_mutex;
};

// The helper that belongs to the running executable, or the system's error text when the
// executable cannot be named.
std::expected<std::filesystem::path, std::string> update_helper_beside_executable() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected(error.message());
    }
    return (executable.parent_path() / update_helper_relative_path).lexically_normal();
}

}  // namespace

void check_in_helper_process(const std::filesystem::path& helper, const UpdaterSettings& settings) {
    std::optional<Helper> started = start_helper(helper, settings);
    if (!started) {
        report_failure("builder error");
        return;
    }
    RecordDecoder decoder;
    bool outcome_written = false;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t count = ::read(started->output.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        decoder.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
        while (auto record = decoder.next()) {
            // One outcome, as in the process itself.
            const bool outcome = record->target == logging::program_target;
            if (outcome && outcome_written) {
                continue;
            }
            outcome_written = outcome_written || outcome;
            if (logging::enabled(record->level)) {
                logging::write(record->level, record->target, record->message);
            }
        }
        if (decoder.malformed()) {
            ::kill(started->pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    while (::waitpid(started->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!outcome_written) {
        report_failure("update check process ended without an answer (" + describe_end(status) +
                       ")");
    }
}

void check_in_update_helper(const UpdaterSettings& settings) {
    const auto helper = update_helper_beside_executable();
    if (!helper) {
        if (logging::enabled(Level::Warn)) {
            logging::write(Level::Warn, logging::program_target,
                           "güncelleme eklentisi kurulamadı: " + helper.error());
        }
        return;
    }
    check_in_helper_process(*helper, settings);
}

int run_update_helper(int argc, char** argv) {
    logging::install(std::make_shared<RelaySink>(STDOUT_FILENO), Level::Trace);
    UpdaterSettings settings;
    for (int i = 1; i < argc; ++i) {
        settings.endpoints.emplace_back(argv[i]);
    }
    guncelleme_denetle(std::move(settings));
    return 0;
}

}  // namespace tessaryn::update
