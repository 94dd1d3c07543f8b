// The cost of one log record: formatting alone, and a whole record through the facility into a
// log file (standard output sent to /dev/null), rotations every 40000 bytes included.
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

void record_to_file(benchmark::State& state) {
    // mkdtemp writes the chosen name over the six X's, so this must be a modifiable string and not
    // a path.
    std::string dir = (std::filesystem::temp_directory_path() / "tessaryn-bench-XXXXXX");
    if (::mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("cannot make a temporary directory");
        return;
    }
    std::FILE* out = std::fopen("/dev/null", "w");
    auto file = tessaryn::logging::LogFile::open(std::filesystem::path(dir) / "Tessaryn.log",
                                                 tessaryn::config::log_file_limit);
    // Both outputs are checked together, so that either failure still reaches the clean-up below.
    if (out == nullptr || !file) {
        state.SkipWithError("cannot open the outputs");
    } else {
        // The facility takes over the log file but only borrows `out`. Its scope ends before `out`
        // is closed and the directory removed.
        tessaryn::logging::LogFacility facility(std::move(*file), out, stderr);
        for (auto _ : state) {
            facility.write(Level::Info, tessaryn::logging::program_target, message);
        }
        state.SetItemsProcessed(state.iterations());
    }
    if (out != nullptr) {
        std::fclose(out);
    }
    // With an error code, a failed removal does not throw out of the benchmark.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(record_to_file);

}  // namespace

BENCHMARK_MAIN();
