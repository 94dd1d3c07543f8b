// Brotli decompression (RFC 7932) of the embedded page files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessaryn::assets {

// Decompresses one whole Brotli stream, feeding the decoder 4096 bytes of input at a time and
// taking 4096 bytes of output at a time. std::nullopt when the data is not exactly one complete,
// valid stream (truncated, corrupt, or followed by more bytes).
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace tessaryn::assets
