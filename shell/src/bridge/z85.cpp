#include "bridge/z85.h"

#include <string_view>

namespace tessaryn::bridge {

namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string encoded;
    encoded.reserve(bytes.size() / 4 * 5);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 4) {
        // 1. Read four bytes as one unsigned 32-bit number, most significant byte first.
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value * 256 + bytes[offset + i];
        }
        // 2. Write it as five base-85 digits, most significant digit first.
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            digits[i] = alphabet[value % 85];
            value /= 85;
        }
        encoded.append(digits, 5);
    }
    return encoded;
}

}  // namespace tessaryn::bridge
