// Assembles the window shell, registers the extension modules and runs the event loop.
#pragma once

#include "runtime/app.h"

namespace tessaryn {

// Every failed start ends with the window shell's status for it (101).
using runtime::start_failed_status;

// Does not return: the process ends from the event loop with status 0, or with
// start_failed_status when start-up fails.
[[noreturn]] void run();

}  // namespace tessaryn
