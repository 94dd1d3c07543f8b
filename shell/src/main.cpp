// Process entry: make the process safe to run (standard streams, SIGPIPE), settle the WebKitGTK
// renderer switch and the engine's cache home while still single-threaded, then hand over to
// run().
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "lib/process_entry.h"
#include "lib/run.h"

int main(int /*argc*/, char** /*argv*/) {
    tessaryn::reopen_closed_standard_streams();
    std::signal(SIGPIPE, SIG_IGN);
    for (const auto apply : {tessaryn::apply_renderer_switch, tessaryn::apply_engine_cache_home}) {
        if (auto applied = apply(); !applied) {
            std::fprintf(stderr, "%s\n", applied.error().c_str());
            return tessaryn::start_failed_status;
        }
    }
    tessaryn::run();
}
