/*
 * Pins down the bytes a seed gives: the same however requests are split, and the same through the
 * utility table.
 */
#include "objects/random_source.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "objects/utility_table.h"

namespace hsim {
namespace {

// The count must fit in an int32_t. Each call moves the source on, so calling twice gives
// successive bytes.
std::vector<uint8_t> Bytes(RandomSource& source, size_t count) {
    std::vector<uint8_t> bytes(count);
    source.Fill(bytes.data(), static_cast<int32_t>(count));
    return bytes;
}

TEST(Random, SameSeedSameBytesHoweverTheyAreAskedFor) {
    RandomSource whole(1234);
    RandomSource single(1234);
    std::vector<uint8_t> oneByOne;
    for (int i = 0; i < 100; ++i) oneByOne.push_back(Bytes(single, 1)[0]);
    EXPECT_EQ(Bytes(whole, 100), oneByOne);
}

TEST(Random, BytesAreFixedBySeedOnEveryMachine) {
    // mt19937's first outputs for the default seed 5489 are fixed by the C++
    // standard (3499211612 = 0xD091BB5C, 581869302 = 0x22AE9EF6, ...); a
    // byte is the top eight bits of one output.
    RandomSource source(5489);
    EXPECT_EQ(Bytes(source, 2), (std::vector<uint8_t>{0xD0, 0x22}));
}

TEST(Random, DifferentSeedsDiffer) {
    RandomSource a(1), b(2);
    EXPECT_NE(Bytes(a, 32), Bytes(b, 32));
}

// Each value is expected 16 times in 4096 bytes, and the fixed seed makes the outcome the same on
// each run.
TEST(Random, BytesCoverTheirRange) {
    RandomSource source(7);
    const auto bytes = Bytes(source, 4096);
    EXPECT_EQ(std::set<uint8_t>(bytes.begin(), bytes.end()).size(), 256u);
}

TEST(Random, UtilityTableDrawsFromTheCurrentServices) {
    PlatformServices services(99);
    // An untouched twin with the services' seed supplies the expected bytes; the scope must still
    // be alive when the table is called.
    RandomSource reference(99);
    ServicesScope scope(services);
    uint8_t got[8];
    GetUtilityTable()->random(got, 8);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), Bytes(reference, 8));
}

}  // namespace
}  // namespace hsim
