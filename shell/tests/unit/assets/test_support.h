// Helpers shared by the asset tests: a page table built from a few bodies, the recording log sink.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/embedded.h"
#include "logging/log.h"
#include "support/files.h"
#include "support/recording_sink.h"

namespace tessaryn::assets::testing {

std::string brotli_compress(std::string_view bytes);

// A page table with the given keys and bodies (compressed here unless `raw` is set), laid out
// like the generated one: a power-of-two slot array and a collision-free seed.
class FixtureTable {
  public:
    struct Entry {
        std::string key;
        std::string body;
        std::vector<HashSource> hashes = {};
        bool raw = false;  // store `body` as it is, e.g. to have an undecodable one
    };

    explicit FixtureTable(std::vector<Entry> entries);
    FixtureTable(const FixtureTable&) = delete;
    FixtureTable& operator=(const FixtureTable&) = delete;

    const EmbeddedTable& table() const { return m_table; }

  private:
    std::vector<Entry> m_entries;
    std::vector<std::string> m_stored;
    std::vector<EmbeddedAsset> m_slots;
    EmbeddedTable m_table{};
};

using test::Record;
using test::RecordingSink;

using test::read_file;

}  // namespace tessaryn::assets::testing
