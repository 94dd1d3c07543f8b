// Process entry: make the process safe to run (standard streams, SIGPIPE), settle the WebKitGTK
// renderer switch, the engine's cache home, its temporary directory and its shared memory switch
// while still single-threaded, then hand over to run().
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>

#include "config/config.h"
#include "lib/engine_temporary_directory.h"
#include "lib/process_entry.h"
#include "lib/run.h"

namespace {

// The build's setting, read here alone and handed on (config/config.h.in says why).
constexpr tessaryn::SharedMemory shared_memory =
    tessaryn::config::shared_memory ? tessaryn::SharedMemory::On : tessaryn::SharedMemory::Off;

using EntryStep = std::expected<void, std::string> (*)();

constexpr EntryStep entry_steps[] = {
    tessaryn::apply_renderer_switch,
    tessaryn::apply_engine_cache_home,
    tessaryn::apply_engine_temporary_directory,
    [] { return tessaryn::apply_shared_memory(shared_memory); },
};

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
    tessaryn::reopen_closed_standard_streams();
    std::signal(SIGPIPE, SIG_IGN);
    for (const EntryStep apply : entry_steps) {
        if (auto applied = apply(); !applied) {
            std::fprintf(stderr, "%s\n", applied.error().c_str());
            return tessaryn::start_failed_status;
        }
    }
    tessaryn::run(shared_memory);
}
