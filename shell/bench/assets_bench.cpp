// One app-scheme answer for the start page: lookup, decompression, nonce, policy, headers.
#include <benchmark/benchmark.h>

#include "assets/app_scheme.h"
#include "assets/asset_table.h"

namespace {

void answer_start_page(benchmark::State& state) {
    for (auto _ : state) {
        tessaryn::assets::AssetResponse response =
            tessaryn::assets::answer_app_request("tessaryn://localhost", "tessaryn://localhost");
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(answer_start_page);

// The decompression alone, the larger part of the answer above.
void decompress_start_page(benchmark::State& state) {
    for (auto _ : state) {
        std::string page = tessaryn::assets::start_page();
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(decompress_start_page);

}  // namespace

BENCHMARK_MAIN();
