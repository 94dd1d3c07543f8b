/*
 * Turns the ending signals into data on a descriptor and runs a child process to its end while
 * relaying them. take_ending_signals() has to come first, since a signal that lands before the
 * mask is set acts on this process directly. start_child() then forks, and the child undoes the
 * mask just before execve(), because a signal mask survives exec. supervise() takes the pid and
 * the descriptor and returns a raw wait status, which exit_code() turns into a shell-style number.
 */
#include "supervision.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessaryn::demo {

namespace {

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// glibc's own wrapper lacks C linkage in this release's header.
int open_process_descriptor(pid_t pid) {
    // Gives -1 on failure, for instance on a kernel without this call; supervise() then polls with
    // a timeout instead.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Without a '=' find() gives npos and substr() keeps the whole text, so "HOME=/root" and a bare
// "HOME" both yield "HOME".
std::string entry_name(std::string_view entry) {
    return std::string(entry.substr(0, entry.find('=')));
}

}  // namespace

std::expected<UniqueFd, std::string> take_ending_signals() {
    const sigset_t set = ending_signals();
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        return std::unexpected(std::string("cannot block the ending signals: ") +
                               std::strerror(errno));
    }
    // SFD_NONBLOCK lets supervise() read until nothing is left without hanging; SFD_CLOEXEC keeps
    // the descriptor out of the program that the child executes.
    UniqueFd descriptor(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!descriptor) {
        return std::unexpected(std::string("cannot make a signal descriptor: ") +
                               std::strerror(errno));
    }
    return descriptor;
}

void restore_signals_for_exec() {
    const sigset_t set = ending_signals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // Ignored signals stay ignored across exec, so the dispositions are reset here. SIGPIPE is
    // reset too, although it is not part of the blocked set.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ::signal(signal, SIG_DFL);
    }
}

std::expected<pid_t, std::string> start_child(const ChildStart& start) {
    // Holds borrowed pointers into start.environment, which outlives their use; execve() needs the
    // closing null to find the end of the list.
    std::vector<char*> environment;
    for (const std::string& entry : start.environment) {
        environment.push_back(const_cast<char*>(entry.c_str()));
    }
    environment.push_back(nullptr);
    const std::string program = start.program.string();
    // Read before the fork, so that the child can tell whether getppid() still names the process
    // that made it.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        return std::unexpected(std::string("cannot start ") + program + ": " +
                               std::strerror(errno));
    }
    if (child == 0) {
        setpgid(0, 0);
        if (start.parent_death_signal != 0) {
            prctl(PR_SET_PDEATHSIG, start.parent_death_signal);
            // The parent may have ended before the request was made.
            if (getppid() != parent) {
                // With SIGTERM (15) this exits with 143, the same number exit_code() gives for a
                // child killed by that signal.
                _exit(128 + start.parent_death_signal);
            }
        }
        restore_signals_for_exec();
        char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), arguments, environment.data());
        // Reached only when execve() failed, as a successful call does not return.
        const std::string message =
            "demo: cannot run " + program + ": " + std::strerror(errno) + "\n";
        [[maybe_unused]] auto written = write(STDERR_FILENO, message.data(), message.size());
        // _exit() leaves out the exit handlers and stdio buffers copied from the parent; 127 is
        // the shell's code for a command that cannot be found.
        _exit(127);
    }
    return child;
}

// Each turn forwards signals, runs the callback and then asks waitpid() whether the child has
// ended. That answer, not the pidfd's readiness, decides, so the loop works the same with or
// without a pidfd.
int supervise(pid_t child, int signals, int other, const std::function<void()>& on_other) {
    const UniqueFd child_end(open_process_descriptor(child));
    while (true) {
        pollfd watched[] = {{child_end.get(), POLLIN, 0}, {signals, POLLIN, 0}, {other, POLLIN, 0}};
        const nfds_t count = other >= 0 ? 3 : 2;
        // Without a pidfd (an old kernel), look for the child's end twice a second.
        const int ready = poll(watched, count, child_end ? -1 : 500);
        // An interrupted poll() carries on with the steps below; another failure leaves the loop
        // for the blocking wait at the end.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        signalfd_siginfo arrived{};
        // Reads on every turn without looking at revents, which is why `signals` must be a
        // non-blocking descriptor.
        while (read(signals, &arrived, sizeof arrived) == static_cast<ssize_t>(sizeof arrived)) {
            kill(child, static_cast<int>(arrived.ssi_signo));
        }
        if (count == 3 && (watched[2].revents & POLLIN) != 0 && on_other) {
            on_other();
        }
        int status = 0;
        // Reaping comes after the forwarding, and a successful reap returns at once, so kill()
        // above is not called with a pid this function has already reaped.
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            return status;
        }
        if (ended < 0 && errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A child killed by SIGTERM (15) gives 143; one that exited with 3 gives 3.
int exit_code(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return WEXITSTATUS(wait_status);
}

// Copies the entries whose names are not in `changes`, then appends those changes that hold a '='.
// {"A=1", "B=2"} with {"A=3", "B"} gives {"A=3"}; "A=" would keep A with an empty value.
std::vector<std::string> changed_environment(char** environment,
                                             const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string name = entry_name(*entry);
        const bool changed = std::ranges::any_of(
            changes, [&](const std::string& change) { return entry_name(change) == name; });
        if (!changed) {
            entries.emplace_back(*entry);
        }
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos) {
            entries.push_back(change);
        }
    }
    return entries;
}

}  // namespace tessaryn::demo
