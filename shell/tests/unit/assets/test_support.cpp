/*
 * Builds a small page table in memory for the asset tests. Bodies are compressed with Brotli
 * first, then a seed is searched that gives each key its own slot, and the slots are filled last.
 * The slots only point into the entries and stored bodies, which the fixture owns.
 */
#include "test_support.h"

#include <brotli/encode.h>

#include <optional>
#include <stdexcept>

#include "assets/key_hash.h"

namespace tessaryn::assets::testing {

std::string brotli_compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    // Goes in as the room in the buffer and comes back as the compressed size.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

FixtureTable::FixtureTable(std::vector<Entry> entries) : m_entries(std::move(entries)) {
    for (const Entry& entry : m_entries) {
        m_stored.push_back(entry.raw ? entry.body : brotli_compress(entry.body));
    }
    std::vector<std::string_view> keys;
    for (const Entry& entry : m_entries) {
        keys.push_back(entry.key);
    }
    const std::size_t slot_count = slot_count_for(keys.size());
    const std::optional<std::uint32_t> seed = find_perfect_hash_seed(keys, slot_count);
    if (!seed) {
        throw std::runtime_error("no perfect-hash seed for the fixture's keys");
    }
    m_slots.resize(slot_count);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // The mask picks a slot only because the slot count is a power of two. `m_stored` is
        // complete by now; growing it later could move the bytes the slots point to.
        m_slots[key_hash(m_entries[i].key, *seed) & (slot_count - 1)] = {
            m_entries[i].key,
            {reinterpret_cast<const std::uint8_t*>(m_stored[i].data()), m_stored[i].size()},
            m_entries[i].hashes};
    }
    m_table = {m_slots, *seed};
}

}  // namespace tessaryn::assets::testing
