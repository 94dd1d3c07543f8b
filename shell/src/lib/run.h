// Assembles the window shell, registers the extension modules and runs the event loop.
#pragma once

namespace tessaryn {

// The exit status of a start that failed before the window was up (the reason is on standard
// error). It stands apart from the event loop's 0 and from the statuses a shell gives a program
// it cannot run (126, 127), so that launchers and tests tell a failed start from any other end.
inline constexpr int start_failed_status = 101;

// Does not return: the process ends from the event loop with status 0, or with
// start_failed_status when start-up fails.
[[noreturn]] void run();

}  // namespace tessaryn
