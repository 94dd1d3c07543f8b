// Assembles the window shell, registers the extension modules and runs the event loop.
#pragma once

namespace tessaryn {

// Does not return: the process ends from the event loop with status 0, or with status 101
// when start-up fails.
[[noreturn]] void run();

}  // namespace tessaryn
