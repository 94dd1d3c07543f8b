// Decompression of arbitrary bytes ends in a body or "none", never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/brotli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return -1;  // a few windows are enough to reach every path; keeps the output bounded
    }
    (void)tessaryn::assets::brotli_decompress(std::span<const std::uint8_t>(data, size));
    return 0;
}
