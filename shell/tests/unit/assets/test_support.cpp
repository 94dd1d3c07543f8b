#include "test_support.h"

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "assets/key_hash.h"

namespace tessaryn::assets::testing {

std::string brotli_compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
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
    std::size_t slot_count = 1;
    while (slot_count < m_entries.size()) {
        slot_count *= 2;
    }
    for (std::uint32_t seed = 0;; ++seed) {
        std::vector<EmbeddedAsset> slots(slot_count);
        bool collision = false;
        for (std::size_t i = 0; i < m_entries.size() && !collision; ++i) {
            EmbeddedAsset& slot = slots[key_hash(m_entries[i].key, seed) & (slot_count - 1)];
            collision = !slot.key.empty();
            slot = {m_entries[i].key,
                    {reinterpret_cast<const std::uint8_t*>(m_stored[i].data()), m_stored[i].size()},
                    m_entries[i].hashes};
        }
        if (!collision) {
            m_slots = std::move(slots);
            m_table = {m_slots, seed};
            return;
        }
    }
}

}  // namespace tessaryn::assets::testing
