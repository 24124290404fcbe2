/*
 * Checks a 16.16 fixed-point sine and cosine lookup against exact integers: stored entries, values
 * between them, symmetry, memory use and allocation failure. The fixture gives each test its own
 * fake platform and table, with Init before the body and Free after it. Angles are radians scaled
 * by 65536, so pi is 205887 and a full turn about 411774.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "content/trig_table.h"
#include "support/fake_platform.h"

namespace {

class TrigTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(trig.Init()); }
    void TearDown() override { trig.Free(); }

    fake::Platform platform;
    TrigTable trig{};
};

struct AngleCase {
    GLfixed angle;
    GLfixed sin;
    GLfixed cos;
};

// Lookups interpolate between neighbouring entries. 205886 is 794 x 259 + 240, so the sine runs
// from entry 794 (2622) towards entry 795 (2366): 2622 - 256 x 240 / 259 gives 2385.
TEST_F(TrigTableTest, LookupsGiveTheTabledValues) {
    const AngleCase cases[] = {
        {0, 0, 65536},
        {102960, 65524, 1176},      // 90 degrees
        {-102960, -65524, 1176},
        {205886, 2385, -65492},     // just below pi: the 259 divisor shows
        {205887, 0, -65492},        // pi folds to 0 for the sine
        {-205886, -2385, -65492},
        {259, 255, 65535},          // lands exactly on entry 1
        {410696, -3449, 65528},     // 359 degrees
        {-410696, 3449, 65528},
    };
    for (const AngleCase& c : cases) {
        EXPECT_EQ(trig.Sin(c.angle), c.sin) << "Sin(" << c.angle << ")";
        EXPECT_EQ(trig.Cos(c.angle), c.cos) << "Cos(" << c.angle << ")";
    }
    EXPECT_EQ(trig.Sin(258), 254);
}

// The fraction is dropped towards zero. 65536 x sin(1/256) is about 255.999 and is stored as 255;
// the cosine of entry 803, about -65535.2, becomes -65535, where rounding down would give -65536.
TEST_F(TrigTableTest, EntriesAreTruncatedNotRounded) {
    struct Entry {
        int index;
        GLfixed sin, cos;
    };
    const Entry entries[] = {
        {0, 0, 65536},       {1, 255, 65535},     {2, 511, 65534},      {3, 767, 65531},
        {402, 65535, 31},    {794, 2622, -65483}, {795, 2366, -65493},  {802, 575, -65533},
        {803, 319, -65535},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(trig.mSinTable[e.index], e.sin) << "sine entry " << e.index;
        EXPECT_EQ(trig.mCosTable[e.index], e.cos) << "cosine entry " << e.index;
    }
}

TEST_F(TrigTableTest, SymmetricAndBoundedOverTheWholeDomain) {
    GLfixed firstBad = 0;
    // The flag ends the loop at the first bad angle, so a failure gives one message instead of one
    // for each of some 800,000 angles.
    bool bad = false;
    for (GLfixed x = -411774; x <= 411774 && !bad; ++x) {
        const GLfixed s = trig.Sin(x);
        const GLfixed c = trig.Cos(x);
        bad = trig.Sin(-x) != -s || trig.Cos(-x) != c || s < -65536 || s > 65536 || c < -65536 ||
              c > 65536;
        if (bad) firstBad = x;
    }
    EXPECT_FALSE(bad) << "first failing angle " << firstBad;
}

TEST_F(TrigTableTest, TablesAreTwoBlocksAndTheStepIsOneIn256) {
    ASSERT_EQ(platform.live.size(), 2u);
    EXPECT_EQ(platform.live.at(trig.mSinTable).size, 804u * 4);
    EXPECT_EQ(platform.live.at(trig.mCosTable).size, 804u * 4);
    uint32_t bits = 0;
    // Comparing bits demands exactly 1/256 as a float, with no tolerance.
    std::memcpy(&bits, &trig.mStep, sizeof bits);
    EXPECT_EQ(bits, 0x3B800000u);
}

TEST_F(TrigTableTest, FreeEmptiesAndIsHarmlessTwice) {
    trig.Free();
    EXPECT_EQ(trig.mSinTable, nullptr);
    EXPECT_EQ(trig.mCosTable, nullptr);
    EXPECT_TRUE(platform.live.empty());
    trig.Free();
    EXPECT_TRUE(platform.live.empty());
    // A value-initialised table has null pointers, so Free must cope without an earlier Init.
    TrigTable never{};
    never.Free();
}

TEST(TrigTableInit, EitherAllocationFailingKeepsNothing) {
    // k picks the allocation that fails. With k = 2 the first block already exists, so Init has to
    // give it back before returning false.
    for (int k = 1; k <= 2; ++k) {
        fake::Platform platform;
        platform.failAllocation = k;
        TrigTable trig{};
        EXPECT_FALSE(trig.Init()) << "allocation " << k;
        EXPECT_EQ(trig.mSinTable, nullptr);
        EXPECT_EQ(trig.mCosTable, nullptr);
        EXPECT_TRUE(platform.live.empty());
        EXPECT_EQ(platform.Messages(), std::vector<std::string>{" *** Out of memory: TrigTable"});
    }
}

}  // namespace
