// The per-request steps of the two schemes, each alone: the content security policy step on the
// start page (nonces drawn from a counter, so the kernel's random source is not measured), and an
// ipc POST turned into a command request followed by the access check against the shipped list.
// The whole app-scheme answer is in assets_bench, the whole ipc answer in bridge_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "assets/asset_table.h"
#include "assets/csp.h"
#include "bridge/access_list.h"
#include "bridge/ipc_request.h"
#include "bridge/protocol.h"
#include "config/config.h"

namespace {

using tessaryn::runtime::SchemeRequest;

void csp_step_on_start_page(benchmark::State& state) {
    namespace assets = tessaryn::assets;
    const std::string page = assets::start_page();
    const auto hash_sources = assets::csp_hash_sources(assets::page_table(), "/index.html");
    std::uint64_t counter = 0;
    const assets::NonceSource nonces = [&counter] { return ++counter; };
    for (auto _ : state) {
        benchmark::DoNotOptimize(assets::apply_policy(
            page, tessaryn::config::content_security_policy, hash_sources, nonces));
    }
}
BENCHMARK(csp_step_on_start_page);

SchemeRequest title_post(std::string origin) {
    using namespace tessaryn::bridge;
    return SchemeRequest{"ipc://localhost/plugin%3Awindow%7Ctitle",
                         "POST",
                         {{"Content-Type", "application/json"},
                          {std::string(invoke_key_header), "0123456789abcdefghij"},
                          {"Origin", std::move(origin)},
                          {std::string(callback_header), "3141592653"},
                          {std::string(error_header), "2718281828"}},
                         R"({"label":"main"})"};
}

void ipc_post_parse_and_access_check(benchmark::State& state, SchemeRequest request) {
    namespace bridge = tessaryn::bridge;
    const bridge::AccessList& list = bridge::shipped_access_list();
    for (auto _ : state) {
        auto command = bridge::parse_ipc_post(request);
        if (!command) {
            state.SkipWithError(command.error().c_str());
            break;
        }
        const bool granted = bridge::is_access_granted(list, command->command,
                                                       bridge::execution_context(command->page_url),
                                                       command->page_url, "main", "main");
        benchmark::DoNotOptimize(granted);
    }
}
BENCHMARK_CAPTURE(ipc_post_parse_and_access_check, local_granted,
                  title_post("tessaryn://localhost"));
BENCHMARK_CAPTURE(ipc_post_parse_and_access_check, site_refused,
                  title_post("https://play.tessaryn.example"));

}  // namespace

BENCHMARK_MAIN();
