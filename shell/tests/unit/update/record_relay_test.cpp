#include "update/record_relay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaryn::update {

// Found by the test framework through the record's namespace.
void PrintTo(const RelayedRecord& record, std::ostream* out) {
    *out << static_cast<int>(record.level) << " [" << record.target << "] "
         << record.message.substr(0, 200);
}

namespace {

using logging::Level;

TEST(RecordRelay, RecordsArriveWholeWhateverThePiecesTheStreamComesIn) {
    const std::vector<RelayedRecord> sent{
        {Level::Debug, "tessaryn_update", "checking for updates https://play.example/?a=1"},
        // Line feeds and a text that looks like a frame head are carried as they are.
        {Level::Error, "tessaryn_update", "two\nlines\r\n2 5 1\nfake"},
        {Level::Warn, "tessaryn_lib", "güncelleme denetimi başarısız: Could not fetch"},
        {Level::Info, "tessaryn_lib", ""},
        {Level::Trace, "", std::string(70'000, 'x')},
    };
    std::string stream;
    for (const RelayedRecord& record : sent) {
        stream += encode_record(record.level, record.target, record.message);
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(piece);
        RecordDecoder decoder;
        std::vector<RelayedRecord> received;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            decoder.feed(std::string_view(stream).substr(at, piece));
            while (auto record = decoder.next()) {
                received.push_back(std::move(*record));
            }
        }
        EXPECT_EQ(received, sent);
        EXPECT_FALSE(decoder.malformed());
        EXPECT_FALSE(decoder.pending());
    }
}

TEST(RecordRelay, AMalformedStreamYieldsNothingMore) {
    const std::string good = encode_record(Level::Info, "tessaryn_lib", "güncelleme yok");
    const std::string bad_heads[] = {
        "0 3 2\nabcde",                     // no such level
        "6 3 2\nabcde",                     // no such level
        "1 x 2\nabcde",                     // not a length
        "1 -3 2\nabcde",                    // not a length
        "1 3\nabc",                         // a length missing
        "1 3 2 4\nabcde",                   // one field too many
        "1 65 1\n" + std::string(66, 't'),  // target too long
        "1 3 1048577\nabc",                 // message too long
        "1 3 12345678\nabc",                // more digits than any allowed length
        std::string(40, '1'),               // a head without its end
    };
    for (const std::string& bad : bad_heads) {
        SCOPED_TRACE(bad.substr(0, 20));
        RecordDecoder decoder;
        decoder.feed(bad + good);
        EXPECT_EQ(decoder.next(), std::nullopt);
        EXPECT_TRUE(decoder.malformed());
        EXPECT_EQ(decoder.next(), std::nullopt);
    }
}

TEST(RecordRelay, AnUnfinishedFrameWaits) {
    const std::string frame = encode_record(Level::Warn, "tessaryn_lib", "yarım");
    RecordDecoder decoder;
    decoder.feed(frame.substr(0, frame.size() - 1));
    EXPECT_EQ(decoder.next(), std::nullopt);
    EXPECT_FALSE(decoder.malformed());
    EXPECT_TRUE(decoder.pending());
    decoder.feed(frame.substr(frame.size() - 1));
    EXPECT_EQ(decoder.next(), (RelayedRecord{Level::Warn, "tessaryn_lib", "yarım"}));
}

}  // namespace
}  // namespace tessaryn::update
