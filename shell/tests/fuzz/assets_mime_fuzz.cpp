// Content sniffing over arbitrary bytes: the first line is the file name, the rest the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    const std::string_view body =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    (void)tessaryn::assets::sniff_mime_type(body);
    if (tessaryn::assets::mime_type_for(body, name).empty()) {
        std::abort();
    }
    return 0;
}
