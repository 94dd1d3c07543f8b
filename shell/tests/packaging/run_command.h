// Runs a helper program (a validator, dpkg-deb, lintian) and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace tessaryn::test {

struct CommandResult {
    int exit_status = -1;  // 128 + signal number when the program was killed
    std::string output;    // standard output and standard error, interleaved
};

// argv[0] is looked up on PATH. A program that cannot be started gives exit status 127.
CommandResult run_command(const std::vector<std::string>& argv);

// The command line as one text, for failure messages.
std::string describe(const std::vector<std::string>& argv);

}  // namespace tessaryn::test
