// The bridge's costs per web view and per request: assembling the page scripts, and answering
// a command request by each transport (admitted, refused, and dropped for its invoke key).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "../tests/unit/bridge/fake_web_view.h"
#include "bridge/bridge.h"
#include "bridge/page_scripts.h"
#include "bridge/protocol.h"

namespace {

using tessaryn::bridge::Bridge;
using tessaryn::bridge::testing::FakeWebView;
using tessaryn::runtime::SchemeRequest;

// The one key that both sides share: each benchmark builds its Bridge with it and post() sends it
// by default, so a request gets past the key check unless the caller passes another one.
constexpr const char* key = "0123456789abcdefghij";

// Builds the request in the form a page sends it. The command stays percent-encoded in the URL:
// "plugin%3Awindow%7Ctitle" stands for "plugin:window|title", the command that channel_message
// sends in plain form.
SchemeRequest post(std::string command, std::string origin, std::string invoke_key = key) {
    using namespace tessaryn::bridge;
    return SchemeRequest{"ipc://localhost/" + std::move(command),
                         "POST",
                         {{"Content-Type", "application/json"},
                          {std::string(invoke_key_header), std::move(invoke_key)},
                          {"Origin", std::move(origin)},
                          {std::string(callback_header), "3141592653"},
                          {std::string(error_header), "2718281828"}},
                         R"({"label":"main"})"};
}

// The Bridge is built outside the loop, so only the assembly of the scripts is timed.
void page_scripts_per_web_view(benchmark::State& state) {
    Bridge bridge(key, {}, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bridge.page_scripts("main", "main"));
    }
}
BENCHMARK(page_scripts_per_web_view);

// One request, one Bridge and one view serve all iterations; building them is not timed.
void scheme_request(benchmark::State& state, SchemeRequest request) {
    Bridge bridge(key, {}, nullptr);
    FakeWebView view;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bridge.handle_ipc_request(request, &view));
    }
}
BENCHMARK_CAPTURE(scheme_request, local_title_admitted,
                  post("plugin%3Awindow%7Ctitle", "tessaryn://localhost"));
BENCHMARK_CAPTURE(scheme_request, site_title_refused,
                  post("plugin%3Awindow%7Ctitle", "https://play.tessaryn.example"));

void scheme_request_wrong_key(benchmark::State& state) {
    // Each drop writes a line to standard error; keep it out of the measurement's output.
    const int saved = dup(STDERR_FILENO);
    // The swap is made on the descriptor itself, so it also catches writers that hold no stream of
    // ours.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    scheme_request(state, post("plugin%3Awindow%7Ctitle", "tessaryn://localhost", "guess"));
    // Restore before closing: `saved` is the descriptor kept here for the original standard error.
    dup2(saved, STDERR_FILENO);
    close(null);
    close(saved);
}
BENCHMARK(scheme_request_wrong_key);

// The same call as the admitted one above, but with command, callback ids, payload and key in a
// single JSON text.
void channel_message(benchmark::State& state) {
    Bridge bridge(key, {}, nullptr);
    FakeWebView view;
    const std::string text =
        std::string(R"({"cmd":"plugin:window|title","callback":3141592653,"error":2718281828,)") +
        R"("payload":{"label":"main"},"options":null,"invokeKey":")" + key + "\"}";
    for (auto _ : state) {
        bridge.handle_channel_message(text, view);
        // Without this the fake view's scripts would pile up over the iterations; the clearing is
        // timed too.
        view.scripts.clear();
    }
}
BENCHMARK(channel_message);

}  // namespace

BENCHMARK_MAIN();
