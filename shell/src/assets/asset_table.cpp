/*
 * Finds an asset by hashing its key to one slot and comparing the key stored there. A hit is
 * decompressed anew on each call; nothing is cached here.
 */
#include "assets/asset_table.h"

#include "assets/brotli.h"
#include "assets/key_hash.h"

namespace tessaryn::assets {

namespace {

const EmbeddedAsset* find_slot(const EmbeddedTable& table, std::string_view key) {
    if (table.slots.empty()) {
        return nullptr;
    }
    // The mask equals a modulo only because the slot count is a power of two: with 8 slots, hash
    // 29 gives 29 & 7 = 5.
    const std::size_t slot = key_hash(key, table.seed) & (table.slots.size() - 1);
    const EmbeddedAsset& asset = table.slots[slot];
    // Unused slots have an empty key, so an empty `key` would match one without the first test.
    return !asset.key.empty() && asset.key == key ? &asset : nullptr;
}

}  // namespace

const EmbeddedTable& page_table() {
    return generated::page_table;
}

std::optional<std::string> find_asset(const EmbeddedTable& table, std::string_view key) {
    const EmbeddedAsset* asset = find_slot(table, key);
    if (asset == nullptr) {
        return std::nullopt;
    }
    return brotli_decompress(asset->compressed);
}

std::span<const HashSource> csp_hash_sources(const EmbeddedTable& table, std::string_view key) {
    const EmbeddedAsset* asset = find_slot(table, key);
    return asset != nullptr ? asset->hash_sources : std::span<const HashSource>();
}

std::string start_page() {
    return find_asset(page_table(), "/index.html").value_or("");
}

}  // namespace tessaryn::assets
