/*
 * Starts a program with posix_spawnp, both of its output streams joined into one pipe, reads that
 * pipe to end-of-file and only then reaps the child. The order matters: a child that fills the
 * pipe blocks on its write and would never exit if nobody read before waiting. Failures before the
 * child runs come back as status 127 with a short text, not as an exception.
 */
#include "run_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

extern char** environ;

namespace tessaryn::test {

namespace {

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return text;
        }
    }
}

// Waits again when a signal interrupts the call, then folds the wait status into one number: exit
// 3 gives 3, death by SIGKILL (9) gives 137, a failed waitpid gives -1.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return {127, "no command"};
    }
    int ends[2];
    // O_CLOEXEC closes the original ends in the child at exec, while the copies on standard output
    // and error stay open, as dup2 clears the flag.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return {127, "pipe failed"};
    }
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return {127, "cannot start " + argv[0]};
    }
    write_end.reset();  // so that the read below sees end-of-file when the child exits
    CommandResult result;
    result.output = read_all(read_end.get());
    result.exit_status = wait_for(pid);
    return result;
}

std::string describe(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty()) {
            text += ' ';
        }
        text += arg;
    }
    return text;
}

}  // namespace tessaryn::test
