// The tables compiled into the program: the page files (Brotli-compressed) with the CSP hash
// sources of their inline scripts, and the window icon's pixels. Their data is generated at build
// time by shell/tools/asset_gen.cpp; the lookups live in asset_table.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tessaryn::assets {

enum class HashKind { Script, Style };

// A CSP hash source of an inline element, already in source form ('sha256-<Base64>').
struct HashSource {
    HashKind kind;
    std::string_view source;
};

// One slot of the perfect-hash table; an empty key marks an unused slot.
struct EmbeddedAsset {
    std::string_view key;                      // begins with "/"
    std::span<const std::uint8_t> compressed;  // Brotli (RFC 7932)
    std::span<const HashSource> hash_sources;
};

struct EmbeddedTable {
    std::span<const EmbeddedAsset> slots;  // a power of two in size
    std::uint32_t seed;                    // for key_hash()
};

namespace generated {
extern const EmbeddedTable page_table;
extern const std::uint8_t window_icon_rgba[32 * 32 * 4];
}  // namespace generated

}  // namespace tessaryn::assets
