// Child processes of the demo and the signals that end them. The demo forwards the signals that
// ask a program to end (Ctrl+C, a closed terminal, a logout) down its chain once each: every
// child runs in a process group of its own, so the terminal's signal reaches only the demo, and
// the program hears it once, not once from the terminal and again from the demo.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace tessaryn::demo {

// Blocks SIGINT, SIGTERM and SIGHUP in this process (and the threads and children it makes from
// now on) and returns a descriptor on which they arrive instead.
std::expected<UniqueFd, std::string> take_ending_signals();

// In a child between fork and exec: the signal mask and dispositions a program expects.
void restore_signals_for_exec();

struct ChildStart {
    std::filesystem::path program;
    std::vector<std::string> environment;  // "NAME=value" entries
    // Sent to the child when this process ends, so that the child never outlives it.
    int parent_death_signal = 0;
};

// Starts `start.program` (with its path as its only argument) in a process group of its own.
std::expected<pid_t, std::string> start_child(const ChildStart& start);

// Waits for `child` to end, passing each signal that arrives on `signals` on to it. When
// `other` is a descriptor, `on_other` runs each time it is readable. Returns the wait status.
int supervise(pid_t child, int signals, int other = -1, const std::function<void()>& on_other = {});

// The exit status of a run that ended with `wait_status`: its own, or 128 + the signal.
int exit_code(int wait_status);

// This process's environment with `changes` made: entries "NAME=value" replace or add, a bare
// "NAME" removes.
std::vector<std::string> changed_environment(char** environment,
                                             const std::vector<std::string>& changes);

}  // namespace tessaryn::demo
