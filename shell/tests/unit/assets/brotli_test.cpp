/*
 * Sends bodies through testing::brotli_compress() and back through brotli_decompress(), and checks
 * that damaged streams give nullopt instead of a partial body.
 */
#include "assets/brotli.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support.h"

namespace tessaryn::assets {
namespace {

// Borrows the string's bytes without copying them, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Larger than several 4096-byte windows on both sides and poorly compressible, so the decoder is
// fed more than once and asked for output more than once.
std::string sample_body() {
    std::string body;
    std::uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned overflow wraps, which the generator relies on. The top byte is used below
        // because the low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        body.push_back(static_cast<char>(state >> 24));
    }
    return body;
}

TEST(BrotliDecompress, RestoresBodiesAcrossWindowBoundaries) {
    // The 70000 equal bytes compress to very little, so they stress the output side alone;
    // sample_body() stresses the input side as well.
    for (const std::string& body :
         {std::string(), std::string("x"), std::string(70000, 'a'), sample_body()}) {
        SCOPED_TRACE(body.size());
        const std::string compressed = testing::brotli_compress(body);
        EXPECT_EQ(brotli_decompress(bytes_of(compressed)), body);
    }
}

TEST(BrotliDecompress, UndecodableDataIsRejected) {
    const std::string compressed = testing::brotli_compress(sample_body());
    // Makes sure that the cut at 8192, two windows of 4096, really shortens the stream.
    ASSERT_GT(compressed.size(), 8192u);
    struct Case {
        const char* name;
        std::string data;
    };
    const Case cases[] = {
        {"empty", ""},
        {"truncated inside the first window", compressed.substr(0, 100)},
        {"truncated after two windows", compressed.substr(0, 8192)},
        {"bytes after the end of the stream", compressed + "x"},
        {"a window of bytes after the end", compressed + std::string(4096, '\0')},
        {"not Brotli", std::string(64, '\xFF')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brotli_decompress(bytes_of(c.data)), std::nullopt);
    }
}

}  // namespace
}  // namespace tessaryn::assets
