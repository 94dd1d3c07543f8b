/*
 * Pins exact Z85 output for known byte groups and checks the form, spread and stability of the
 * invoke keys.
 */
#include "bridge/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "bridge/invoke_key.h"

namespace tessaryn::bridge {
namespace {

// The test vector of the ZeroMQ specification, https://rfc.zeromq.org/spec/32/
TEST(Z85, EncodesTheReferenceVector) {
    // Each four bytes are one big-endian number written in base 85: 0x864FD26F is 2253378159,
    // whose digits 43, 14, 21, 21, 24 spell "Hello".
    const std::array<std::uint8_t, 8> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(Z85, EncodesTheExtremesAndRefusesPartialGroups) {
    EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0, 0, 0, 0}), "00000");
    EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
    EXPECT_EQ(z85_encode(std::span<const std::uint8_t>()), "");
    // Three bytes fill no group of four, so the result is no value, whereas empty input gives an
    // empty text.
    EXPECT_EQ(z85_encode(std::array<std::uint8_t, 3>{1, 2, 3}), std::nullopt);
}

TEST(InvokeKey, IsTwentyZ85CharactersFreshEachDrawAndFixedForTheRun) {
    constexpr std::string_view alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        auto key = draw_invoke_key();
        ASSERT_TRUE(key.has_value()) << key.error();
        EXPECT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 8u);
    ASSERT_TRUE(run_invoke_key().has_value());
    // Equal addresses show that one stored result is returned by reference.
    EXPECT_EQ(&run_invoke_key(), &run_invoke_key());
    EXPECT_EQ(*run_invoke_key(), *run_invoke_key());
}

}  // namespace
}  // namespace tessaryn::bridge
