// Assembles the window shell, registers the extension modules and runs the event loop.
#pragma once

#include "lib/process_entry.h"
#include "runtime/app.h"

namespace tessaryn {

// Every failed start ends with the window shell's status for it (101).
using runtime::start_failed_status;

// Does not return: the process ends from the event loop with status 0, or with
// start_failed_status when start-up fails. `shared_memory` says whether the entry gave the
// engine's processes shared memory (apply_shared_memory), which the log then records.
[[noreturn]] void run(SharedMemory shared_memory);

}  // namespace tessaryn
