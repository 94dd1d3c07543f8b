// A request to the ipc scheme, whatever its bytes, gets an answer or none; never a crash. The
// input is a request in text form: the URI, the method, "Name: value" header lines, an empty
// line, then the body. The invoke key is "k", so the fuzzer can reach the check and the
// commands behind it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../unit/bridge/fake_web_view.h"
#include "bridge/bridge.h"

namespace {

std::string_view next_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

tessaryn::runtime::SchemeRequest request_from(std::string_view text) {
    tessaryn::runtime::SchemeRequest request;
    request.uri = std::string(next_line(text));
    request.method = std::string(next_line(text));
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        if (line.empty()) {
            break;
        }
        const std::size_t colon = line.find(": ");
        if (colon != std::string_view::npos) {
            request.headers.push_back(
                {std::string(line.substr(0, colon)), std::string(line.substr(colon + 2))});
        }
    }
    request.body = std::string(text);
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) {
        return -1;
    }
    tessaryn::bridge::Bridge bridge("k", {}, nullptr);
    tessaryn::bridge::testing::FakeWebView view;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)bridge.handle_ipc_request(request_from(text), &view);
    return 0;
}
