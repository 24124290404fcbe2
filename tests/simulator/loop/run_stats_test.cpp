// The median and percentiles every printed figure of hsim's uses: by
// nearest rank, so always one of the values.
#include "loop/run_stats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hsim {
namespace {

TEST(RunStatsFigures, TheMedianOfAnOddCountIsTheMiddleValue) {
    EXPECT_EQ(Median(std::vector<int64_t>{7}), 7);
    EXPECT_EQ(Median(std::vector<int64_t>{1, 2, 9}), 2);
    EXPECT_EQ(Median(std::vector<double>{0.5, 1.5, 2.5, 4.0, 30.0}), 2.5);
}

// Of an even count the lower middle value, not the upper one (the window's
// title once took that) nor the mean of the two (a time no frame took).
TEST(RunStatsFigures, TheMedianOfAnEvenCountIsTheLowerMiddleValue) {
    EXPECT_EQ(Median(std::vector<int64_t>{3, 8}), 3);
    EXPECT_EQ(Median(std::vector<int64_t>{1, 2, 10, 11}), 2);
    EXPECT_EQ(Median(std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, 100.0}), 3.0);
}

TEST(RunStatsFigures, APercentileIsTheSmallestValueThatAtLeastThatShareDoNotExceed) {
    std::vector<int64_t> hundred;
    for (int64_t i = 1; i <= 100; ++i) hundred.push_back(i);
    EXPECT_EQ(Percentile(hundred, 0.95), 95);
    EXPECT_EQ(Percentile(hundred, 0.951), 96);
    EXPECT_EQ(Percentile(hundred, 0.0), 1);
    EXPECT_EQ(Percentile(hundred, 1.0), 100);
    EXPECT_EQ(Percentile(std::vector<int64_t>{4, 6, 9}, 0.95), 9);
}

}  // namespace
}  // namespace hsim
