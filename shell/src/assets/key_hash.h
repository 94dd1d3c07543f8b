// The hash of the asset table's perfect-hash lookup. The build-time generator picks a seed under
// which every key lands in its own slot (the tests' fixture tables search the same way); the
// program hashes a requested key the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// Slots for `key_count` keys: the least power of two that holds them, so that the low bits of a
// hash pick the slot.
constexpr std::size_t slot_count_for(std::size_t key_count) {
    std::size_t slot_count = 1;
    while (slot_count < key_count) {
        slot_count *= 2;
    }
    return slot_count;
}

// The first seed under which every key lands in a slot of its own among `slot_count` (a power of
// two); none when the first million seeds all collide.
inline std::optional<std::uint32_t> find_perfect_hash_seed(std::span<const std::string_view> keys,
                                                           std::size_t slot_count) {
    for (std::uint32_t seed = 0; seed < 1'000'000; ++seed) {
        std::vector<bool> taken(slot_count, false);
        bool collision = false;
        for (const std::string_view key : keys) {
            const std::size_t slot = key_hash(key, seed) & (slot_count - 1);
            collision = collision || taken[slot];
            taken[slot] = true;
        }
        if (!collision) {
            return seed;
        }
    }
    return std::nullopt;
}

}  // namespace tessaryn::assets
