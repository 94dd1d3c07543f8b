// The program's log: standard output and the size-limited log file in the application's log
// directory.
#pragma once

#include <expected>
#include <string>

namespace tessaryn {

// Opens the log file (its directory created when missing) and installs the process-wide log
// facility with every level admitted. Until it has run, records are discarded.
std::expected<void, std::string> install_program_log();

}  // namespace tessaryn
