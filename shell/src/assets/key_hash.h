// The hash of the asset table's perfect-hash lookup. The build-time generator picks a seed under
// which every key lands in its own slot; the program hashes a requested key the same way.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessaryn::assets {

// FNV-1a (32 bits) started from the seed, with a final avalanche so that the low bits, which
// pick the slot, depend on every byte.
constexpr std::uint32_t key_hash(std::string_view key, std::uint32_t seed) {
    std::uint32_t hash = 2166136261u ^ seed;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    hash ^= hash >> 16;
    hash *= 0x7feb352du;
    hash ^= hash >> 15;
    return hash;
}

}  // namespace tessaryn::assets
