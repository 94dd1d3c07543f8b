// Lookups in the compiled-in page table (embedded.h): one hash and one key comparison each.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/embedded.h"

namespace tessaryn::assets {

// The table built into the program.
const EmbeddedTable& page_table();

// The asset's decompressed bytes. std::nullopt when no asset has the key, and also when its
// stored body cannot be decompressed: such an asset counts as missing.
std::optional<std::string> find_asset(const EmbeddedTable& table, std::string_view key);

// The CSP hash sources of the page with this key; empty when it has none.
std::span<const HashSource> csp_hash_sources(const EmbeddedTable& table, std::string_view key);

// The start page as stored, decompressed (before any nonce is filled in).
std::string start_page();

}  // namespace tessaryn::assets
