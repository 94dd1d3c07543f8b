// The cost of one log record: formatting alone, a whole record through the facility into a log
// file (standard output sent to /dev/null), rotations every 40000 bytes included, and the same
// while another process holds the file's lock (the record waits in the facility's queue), which
// is what the thread that draws the window pays then.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "logging/log.h"
#include "logging/log_facility.h"

namespace {

using tessaryn::logging::Level;

// The "ü" takes two bytes in UTF-8, so the 21 characters are 22 bytes and the text is not pure
// ASCII.
constexpr std::string_view message = "güncelleme var: 0.2.0";

// The time is read once before the loop, which keeps the clock call out of the measurement.
void format_line(benchmark::State& state) {
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessaryn::logging::format_line(
            now, Level::Info, tessaryn::logging::program_target, message));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(format_line);

// Whole records through the facility; with `locked_elsewhere`, another open of the file (as
// another process's would) holds its lock meanwhile, and the records wait in the facility's queue,
// given up after a millisecond so that the queue stays short.
void records_through_the_facility(benchmark::State& state, bool locked_elsewhere) {
    std::string dir = (std::filesystem::temp_directory_path() / "tessaryn-bench-XXXXXX");
    if (::mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("cannot make a temporary directory");
        return;
    }
    const auto path = std::filesystem::path(dir) / "Tessaryn.log";
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* err = std::fopen("/dev/null", "w");
    auto file = tessaryn::logging::LogFile::open(path, tessaryn::config::log_file_limit);
    const int holder = locked_elsewhere ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (out == nullptr || err == nullptr || !file ||
        (locked_elsewhere && (holder < 0 || ::flock(holder, LOCK_EX) != 0))) {
        state.SkipWithError("cannot open the outputs");
    } else {
        tessaryn::logging::LogFacility facility(
            std::move(*file), out, err,
            tessaryn::logging::LateRecordTimes{.limit = std::chrono::milliseconds(1)});
        for (auto _ : state) {
            facility.write(Level::Info, tessaryn::logging::program_target, message);
        }
        state.SetItemsProcessed(state.iterations());
    }
    if (holder >= 0) {
        ::close(holder);
    }
    for (std::FILE* stream : {out, err}) {
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void record_to_file(benchmark::State& state) {
    records_through_the_facility(state, false);
}
BENCHMARK(record_to_file);

void record_while_the_lock_is_held_elsewhere(benchmark::State& state) {
    records_through_the_facility(state, true);
}
BENCHMARK(record_while_the_lock_is_held_elsewhere);

}  // namespace

BENCHMARK_MAIN();
