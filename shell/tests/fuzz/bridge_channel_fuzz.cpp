// A text posted to the message channel, whatever it holds, is answered by a script whose values
// are JSON literals, or not at all; never a crash. The invoke key is "k".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "../unit/bridge/fake_web_view.h"
#include "bridge/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) {
        return -1;
    }
    tessaryn::bridge::Bridge bridge("k", {}, nullptr);
    tessaryn::bridge::testing::FakeWebView view;
    view.uri = size % 2 == 0 ? "tessaryn://localhost" : "https://play.tessaryn.example/";
    bridge.handle_channel_message(std::string_view(reinterpret_cast<const char*>(data), size),
                                  view);
    // Every script carries its value as one JSON literal between a fixed head and tail.
    constexpr std::string_view console_error = "console.error(";
    constexpr std::string_view run_callback = "window.__TESSARYN_INTERNALS__.runCallback(";
    for (const std::string& script : view.scripts) {
        std::size_t start = 0;
        if (script.starts_with(console_error)) {
            start = console_error.size();
        } else if (script.starts_with(run_callback)) {
            start = script.find(", ") + 2;
        } else {
            continue;  // the event scripts of plugin:event commands
        }
        const std::string literal = script.substr(start, script.size() - start - 2);
        if (!nlohmann::json::accept(literal) ||
            literal.find_first_of("\n\r") != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
