#include "objects/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/log.h"

namespace hsim {
namespace {

class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::Get().SetQuiet(true);
        Log::Get().SetCapture(true);
    }
    void TearDown() override {
        Log::Get().SetCapture(false);
        Log::Get().SetQuiet(false);
    }
    Allocator heap;
};

TEST_F(AllocatorTest, BlocksAreZeroFilledEvenWhenReused) {
    for (int round = 0; round < 50; ++round) {
        auto* block = static_cast<uint8_t*>(heap.Alloc(256));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::all_of(block, block + 256, [](uint8_t b) { return b == 0; })) << "round " << round;
        std::memset(block, 0xAB, 256);  // dirty it for the next round's reuse
        heap.Free(block);
    }
}

TEST_F(AllocatorTest, LiveBlocksCarryTheirTagsOldestFirstAndTheTagIsCopied) {
    char file[] = "AEEAppGen";
    void* a = heap.Tag(heap.Alloc(40), file, 57);
    void* b = heap.Alloc(8);  // never tagged
    void* c = heap.Tag(heap.Alloc(12), "Base", 9);
    ASSERT_TRUE(a && b && c);
    std::strcpy(file, "gone");  // as the module's strings go when it is closed
    heap.Free(c);
    const auto live = heap.LiveBlocks();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].file, "AEEAppGen");
    EXPECT_EQ(live[0].line, 57);
    EXPECT_EQ(live[0].size, 40u);
    EXPECT_EQ(live[0].serial, 1u);
    EXPECT_EQ(live[1].file, "");
    EXPECT_EQ(live[1].serial, 2u);
    heap.Free(a);
    heap.Free(b);
}

TEST_F(AllocatorTest, LeakReportListsEveryBlockWithTagAndSize) {
    EXPECT_EQ(LeakReport({}), std::vector<std::string>{"leaks: none"});
    const std::vector<BlockRecord> live = {{3, 24, "AEEAppGen", 57}, {9, 100, "", 0}};
    const std::vector<std::string> expected = {
        "leaks: 2 block(s), 124 byte(s) still allocated",
        "leak: 24 bytes, AEEAppGen:57, allocation #3",
        "leak: 100 bytes, (untagged), allocation #9",
    };
    EXPECT_EQ(LeakReport(live), expected);
}

TEST_F(AllocatorTest, StatsFollowLiveAndPeakFigures) {
    void* a = heap.Alloc(100);
    void* b = heap.Alloc(50);
    heap.Free(a);
    void* c = heap.Alloc(10);
    const HeapStats& s = heap.Stats();
    EXPECT_EQ(s.liveBlocks, 2u);
    EXPECT_EQ(s.liveBytes, 60u);
    EXPECT_EQ(s.peakBlocks, 2u);
    EXPECT_EQ(s.peakBytes, 150u);
    EXPECT_EQ(s.allocations, 3u);
    heap.Free(b);
    heap.Free(c);
    EXPECT_EQ(heap.Stats().liveBytes, 0u);
}

TEST_F(AllocatorTest, HeapLimitRefusesWhatWouldPassItAndAllowsUpToIt) {
    heap.SetHeapLimit(100);
    void* a = heap.Alloc(60);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap.Alloc(41), nullptr);
    void* b = heap.Alloc(40);  // exactly at the limit
    EXPECT_NE(b, nullptr);
    heap.Free(a);
    void* c = heap.Alloc(60);  // room again after a free
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(heap.Stats().refused, 1u);
    ASSERT_EQ(Log::Get().Captured().size(), 1u);
    EXPECT_NE(Log::Get().Captured()[0].find("41 bytes refused"), std::string::npos);
    heap.Free(b);
    heap.Free(c);
}

TEST_F(AllocatorTest, TheNthAllocationFailsAndOnlyIt) {
    heap.SetFailAt(3);
    std::vector<void*> got;
    for (int i = 0; i < 5; ++i) got.push_back(heap.Alloc(4));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i] == nullptr, i == 2) << "allocation " << i + 1;
    EXPECT_EQ(heap.Stats().liveBlocks, 4u);
    for (void* p : got) heap.Free(p);
}

TEST_F(AllocatorTest, AllocationsInsideFramesAreCountedApart) {
    void* startUp = heap.Alloc(64);
    heap.SetInFrame(true);
    void* inFrame = heap.Alloc(16);
    heap.Free(inFrame);
    heap.Free(heap.Alloc(0));  // a zero-byte request is still a request
    heap.SetInFrame(false);
    heap.Free(startUp);
    EXPECT_EQ(heap.Stats().frameAllocations, 2u);
    EXPECT_EQ(heap.Stats().frameBytes, 16u);
    EXPECT_EQ(heap.Stats().allocations, 3u);
}

TEST_F(AllocatorTest, ZeroByteBlocksAreDistinctAndRecorded) {
    void* a = heap.Alloc(0);
    void* b = heap.Alloc(0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(heap.LiveBlocks().size(), 2u);
    heap.Free(a);
    heap.Free(b);
}

TEST_F(AllocatorTest, ForeignAndDoubleFreesAreRefusedWithALine) {
    int onStack = 0;
    void* a = heap.Alloc(8);
    heap.Free(a);
    heap.Free(a);
    heap.Free(&onStack);
    heap.Free(nullptr);  // null is ignored without a word
    EXPECT_EQ(Log::Get().Captured().size(), 2u);
    EXPECT_EQ(heap.Stats().liveBlocks, 0u);
}

}  // namespace
}  // namespace hsim
