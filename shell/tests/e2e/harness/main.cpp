// Entry of every end-to-end test program.
#include <gtest/gtest.h>

#include <csignal>
#include <string_view>

#include "world.h"

namespace {

bool only_lists_tests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--gtest_list_tests") {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // First, while the process has one thread: a multi-threaded process cannot enter a new
    // mount namespace. A failure is kept, and every test then skips with its reason.
    if (!only_lists_tests(argc, argv)) {
        (void)tessaryn::e2e::enter_private_world();
    }
    // The test site writes to connections that the web engine may close at any moment.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    tessaryn::e2e::remove_world_files();
    return result;
}
