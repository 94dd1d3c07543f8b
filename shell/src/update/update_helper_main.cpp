// The update check's helper process (update/update_helper.h): started by the program, its records
// go to the program's log through its standard output.
#include <csignal>

#include "update/update_helper.h"

int main(int argc, char** argv) {
    // The program ignores SIGPIPE and the setting is inherited: a write to a closed pipe fails
    // instead of ending the helper, which the program's end kills anyway.
    std::signal(SIGPIPE, SIG_IGN);
    return tessaryn::update::run_update_helper(argc, argv);
}
