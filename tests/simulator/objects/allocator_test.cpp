/*
 * Checks the module's heap from plain requests up to its fault finding and its capture and
 * restore. A block lies between two guards; Free looks at them, then holds the block in a
 * quarantine where later writes can still be noticed. CheckSome looks over a bounded part of the
 * heap and CheckAll over the whole of it, and what they find is worded with the frame last given
 * to SetFrame. Faults come out as log lines and in the Faults count, so most fault tests compare
 * the captured log with exact text.
 */
#include "objects/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>

#include "support/simulator/log_capture.h"

namespace hsim {
namespace {

class AllocatorTest : public ::testing::Test {
protected:
    // Declared before the heap, so it is destroyed after it and still stands while the heap is
    // taken down.
    test::LogCapture log;
    Allocator heap;
};

TEST_F(AllocatorTest, BlocksAreZeroFilledEvenWhenReused) {
    // Each round asks for the same size after the last block was filled with 0xAB and freed, so
    // bytes left over from an earlier use would show once that memory is handed out again.
    for (int round = 0; round < 50; ++round) {
        auto* block = static_cast<uint8_t*>(heap.Alloc(256));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::all_of(block, block + 256, [](uint8_t b) { return b == 0; })) << "round " << round;
        std::memset(block, 0xAB, 256);  // dirty it for the next round's reuse
        heap.Free(block);
    }
}

TEST_F(AllocatorTest, LiveBlocksCarryTheirTagsOldestFirstAndTheTagIsCopied) {
    // A writable array rather than a literal, so that the name can be overwritten below. A heap
    // that kept only the pointer would report "gone" for the first block.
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
    // Serials count the requests from 1, tagged or not: a is 1, b is 2, and c was 3 before its
    // free took it off the list.
    EXPECT_EQ(live[0].serial, 1u);
    EXPECT_EQ(live[1].file, "");
    EXPECT_EQ(live[1].serial, 2u);
    heap.Free(a);
    heap.Free(b);
}

TEST_F(AllocatorTest, LeakReportListsEveryBlockWithTagAndSize) {
    // LeakReport works from the records it is handed and does not look at the fixture's heap. The
    // heading adds up the sizes, 24 + 100 = 124, and an empty file name is written as
    // "(untagged)".
    EXPECT_EQ(LeakReport({}), std::vector<std::string>{"leaks: none"});
    const std::vector<BlockRecord> live = {{3, 24, "AEEAppGen", 57}, {9, 100, "", 0}};
    const std::vector<std::string> expected = {
        "leaks: 2 block(s), 124 byte(s) still allocated",
        "leak: 24 bytes, AEEAppGen:57, allocation #3",
        "leak: 100 bytes, (untagged), allocation #9",
    };
    EXPECT_EQ(LeakReport(live), expected);
}

TEST_F(AllocatorTest, LeakReportHeadingCountsBlocksAndReferencesAndIsNoneOnlyWithout) {
    const std::vector<BlockRecord> block = {{3, 24, "AEEAppGen", 57}};
    const std::vector<HeldReferences> one = {{ObjectKind::kBitmap, "resource bitmap 1 of textures.bar", 1}};
    // Here 1 + 2 = 3 references on 2 objects. The heading names the objects in the order given,
    // and references get no lines of their own below it, unlike blocks.
    const std::vector<HeldReferences> several = {{ObjectKind::kDisplay, "the display", 1},
                                                 {ObjectKind::kShell, "the shell", 2}};
    const struct {
        const char* what;
        std::vector<BlockRecord> live;
        std::vector<HeldReferences> held;
        std::vector<std::string> report;
    } kCases[] = {
        {"none", {}, {}, {"leaks: none"}},
        {"blocks only",
         block,
         {},
         {"leaks: 1 block(s), 24 byte(s) still allocated", "leak: 24 bytes, AEEAppGen:57, allocation #3"}},
        {"references only", {}, one, {"leaks: 1 reference (resource bitmap 1 of textures.bar)"}},
        {"references on several objects", {}, several, {"leaks: 3 references on 2 objects (the display, the shell)"}},
        {"both",
         block,
         one,
         {"leaks: 1 block(s), 24 byte(s) still allocated; 1 reference (resource bitmap 1 of textures.bar)",
          "leak: 24 bytes, AEEAppGen:57, allocation #3"}},
    };
    for (const auto& c : kCases) EXPECT_EQ(LeakReport(c.live, c.held), c.report) << c.what;
}

// Live bytes go 100, 150, 50, 60, so the peak stays at the 150 reached before the first free.
// Frees lower the live figures only; the count of allocations stays at 3.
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
    // The limit is on the bytes asked for by live blocks: 60 + 41 = 101 is refused and 60 + 40 =
    // 100 is not. Guards do not count towards it, and neither does a freed block in the
    // quarantine, or the 60 bytes asked for after the free would not fit.
    heap.SetHeapLimit(100);
    void* a = heap.Alloc(60);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap.Alloc(41), nullptr);
    void* b = heap.Alloc(40);  // exactly at the limit
    EXPECT_NE(b, nullptr);
    heap.Free(a);
    void* c = heap.Alloc(60);  // room again after a free
    EXPECT_NE(c, nullptr);
    // The refusal is both counted and logged, once, and leaves the live figures as they were.
    EXPECT_EQ(heap.Stats().refused, 1u);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("41 bytes refused"), std::string::npos);
    heap.Free(b);
    heap.Free(c);
}

TEST_F(AllocatorTest, TheNthAllocationFailsAndOnlyIt) {
    // Requests are counted from 1, so the third is index 2 of the loop. The failure is spent on
    // that one request and the fourth succeeds again.
    heap.SetFailAt(3);
    std::vector<void*> got;
    for (int i = 0; i < 5; ++i) got.push_back(heap.Alloc(4));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i] == nullptr, i == 2) << "allocation " << i + 1;
    EXPECT_EQ(heap.Stats().liveBlocks, 4u);
    // The list still holds the null of the failed request, which Free ignores.
    for (void* p : got) heap.Free(p);
}

TEST_F(AllocatorTest, AllocationsInsideFramesAreCountedApart) {
    void* startUp = heap.Alloc(64);
    // Only requests made while this is on go into the frame figures: one of 16 bytes and one of 0
    // make 2 allocations and 16 bytes. The frees inside the frame take nothing off them.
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
    // Blocks are found by their address, so two empty ones must not share one, or a free could not
    // tell which is meant.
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
    EXPECT_EQ(log.Lines().size(), 2u);
    // The second free of the block must not count it off again.
    EXPECT_EQ(heap.Stats().liveBlocks, 0u);
}

// Memory that is no block of the heap's, for frees and tags to miss.
uint8_t gNotABlock[16];

// Writes an address as the heap's own lines do, in lower case and without padding. A null gives
// "0x0", which the text of no other address can contain since it has no leading zeros; HeapFault
// relies on that when it searches for it.
std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// One bad act on a heap whose first block is 32 bytes tagged "player.cpp"
// line 40, and the lines the heap must say, in order. The act runs in frame
// 1 unless it moves on; the end-of-run check follows it.
struct FaultCase {
    const char* name;
    std::function<void(Allocator&, uint8_t* block)> act;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument lookup and prints a case by its name; a struct without it
// would be shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The start shared by the lines about the first block. It must stay above kFaultCases, which joins
// text to it while the file's globals are being initialised in order.
const std::string kBlock = "heap: block #1 (32 bytes, \"player.cpp\" line 40) ";

const FaultCase kFaultCases[] = {
    {"OverrunFoundAtFree",
     [](Allocator& h, uint8_t* b) {
         h.SetFrame(12);
         // The block ends at offset 32, so these four bytes are the first of the guard behind it.
         std::memset(b + 32, 'x', 4);
         h.Free(b);
     },
     {kBlock + "overrun by 4 bytes, found at frame 12"}},
    {"AWholeGuardOverrunIsAbsorbedAndMeasured",
     [](Allocator& h, uint8_t* b) {
         std::memset(b + 32, 'x', Allocator::kGuardBytes);
         h.Free(b);
     },
     {kBlock + "overrun by 32 bytes, found at frame 1"}},
    {"OnlyTheFarthestByteWrittenStillGivesTheExtent",
     [](Allocator& h, uint8_t* b) {
         // The extent reaches to the farthest changed byte, here 9 + 1 = 10, even though the nine
         // before it are intact. A write shows only where it changes the guard's value.
         b[32 + 9] = 0;
         h.Free(b);
     },
     {kBlock + "overrun by 10 bytes, found at frame 1"}},
    {"UnderrunFoundAtFree",
     [](Allocator& h, uint8_t* b) {
         std::memset(b - 4, 0, 4);
         h.Free(b);
     },
     {kBlock + "underrun by 4 bytes, found at frame 1"}},
    {"UnderrunAndOverrunOfOneBlockAreTwoFaults",
     [](Allocator& h, uint8_t* b) {
         // Both guards of one block are judged on their own, the one in front first, so this gives
         // two lines in a fixed order.
         b[-1] = 0;
         b[32] = 0;
         h.Free(b);
     },
     {kBlock + "underrun by 1 byte, found at frame 1", kBlock + "overrun by 1 byte, found at frame 1"}},
    {"OverrunOfAZeroByteUntaggedBlockBeforeTheFirstFrame",
     [](Allocator& h, uint8_t*) {
         // Frame 0 is worded as "before the first frame". An empty block has no bytes of its own,
         // so its very first byte already belongs to the guard.
         h.SetFrame(0);
         auto* empty = static_cast<uint8_t*>(h.Alloc(0));
         empty[0] = 1;
         h.Free(empty);
     },
     {"heap: block #2 (0 bytes, untagged) overrun by 1 byte, found before the first frame"}},
    {"OverrunOfABlockNeverFreedFoundAtTheEnd",
     [](Allocator&, uint8_t* b) { b[32 + 7] = 0; },
     {kBlock + "overrun by 8 bytes, found at the end of the run"}},
    {"OverrunFoundByTheFrameCheckIsNotSaidAgainAtFreeOrAtTheEnd",
     [](Allocator& h, uint8_t* b) {
         // Byte 35 is the fourth past the end. The frame check reports it at frame 3, and the
         // fault is then marked as said, so the free at frame 4 stays silent.
         b[35] = 0;
         h.SetFrame(3);
         h.CheckSome();
         h.SetFrame(4);
         h.Free(b);
     },
     {kBlock + "overrun by 4 bytes, found at frame 3"}},
    {"WriteAfterFreeFoundByTheFrameCheck",
     [](Allocator& h, uint8_t* b) {
         h.SetFrame(2);
         h.Free(b);
         // The freed block is still held in the quarantine, so the write lands in memory the heap
         // can compare with what it filled it with.
         b[8] = 0;
         h.SetFrame(3);
         h.CheckSome();
     },
     {kBlock + "written after free at offset 8, found at frame 3"}},
    {"WriteAfterFreeFoundWhenTheBlockLeavesTheQuarantine",
     [](Allocator& h, uint8_t* b) {
         // Room for one freed block; the byte limit is too large to matter here. A block is looked
         // over once more as it leaves, which is the last chance to notice a write into it.
         h.SetQuarantineLimits(1 << 20, 1);
         h.Free(b);
         b[31] = 0;
         h.SetFrame(5);
         h.Free(h.Alloc(8));  // the second freed block pushes the first out
     },
     {kBlock + "written after free at offset 31, found at frame 5"}},
    {"WriteAfterFreeIntoAGuardHasItsOffsetFromTheBlock",
     [](Allocator& h, uint8_t* b) {
         h.Free(b);
         // The guards of a freed block are still watched. The offset is counted from the block's
         // start, so one in the front guard is negative.
         b[-2] = 0;
     },
     {kBlock + "written after free at offset -2, found at the end of the run"}},
    {"DoubleFreeSaysWhenItWasFirstFreedAndIsSaidOnce",
     [](Allocator& h, uint8_t* b) {
         h.SetFrame(2);
         h.Free(b);
         h.SetFrame(3);
         // The heap remembers the frame of the first free, 2, and names it here. The third free
         // adds no line.
         h.Free(b);
         h.Free(b);
     },
     {kBlock + "freed twice (first at frame 2), found at frame 3"}},
    {"FreeOfAnAddressThatIsNoBlock",
     [](Allocator& h, uint8_t* b) {
         h.Free(gNotABlock);
         h.Free(gNotABlock);  // the same address: said once
         h.Free(b);
     },
     {"heap: free of an address that is no block (" + Hex(gNotABlock) + "), found at frame 1"}},
    {"FreeOfAnAddressInTheGuardBeforeABlockIsNoBlock",
     [](Allocator& h, uint8_t* b) {
         // The guard belongs to no block, so this is not a free "inside" block #1. The address
         // depends on the run, and HeapFault puts it into the expected line.
         h.Free(b - 8);
         h.Free(b);
     },
     {"heap: free of an address that is no block (" + Hex(nullptr) + "), found at frame 1"}},
    {"FreeOfAnInteriorPointerLeavesTheBlockLive",
     [](Allocator& h, uint8_t* b) {
         // A refused free changes nothing: the block stays live and the proper free after it must
         // go through without a fault.
         h.Free(b + 8);
         EXPECT_EQ(h.LiveBlocks().size(), 1u);
         h.Free(b);
     },
     {"heap: free of an address inside block #1 (32 bytes, \"player.cpp\" line 40) at offset 8, found at frame 1"}},
    {"TagOfAFreedBlockKeepsItsTag",
     [](Allocator& h, uint8_t* b) {
         h.Free(b);
         h.SetFrame(2);
         h.Tag(b, "other.cpp", 1);
     },
     {kBlock + "tagged after it was freed, found at frame 2"}},
    {"TagOfAnAddressThatIsNoBlock",
     [](Allocator& h, uint8_t* b) {
         // Tag hands back the address it was given even when it refuses it, so code that wraps a
         // request in Tag still gets its pointer.
         EXPECT_EQ(h.Tag(gNotABlock, "x.cpp", 1), gNotABlock);
         h.Free(b);
     },
     {"heap: tag of an address that is no block (" + Hex(gNotABlock) + "), found at frame 1"}},
    {"TagOfAnInteriorPointer",
     [](Allocator& h, uint8_t* b) {
         h.Tag(b + 31, "x.cpp", 1);
         h.Free(b);
     },
     {"heap: tag of an address inside block #1 (32 bytes, \"player.cpp\" line 40) at offset 31, found at frame 1"}},
    {"WritingAllOfABlockAndFreeingItIsNoFault",
     [](Allocator& h, uint8_t* b) {
         std::memset(b, 0xFD, 32);  // even with the guards' own value
         h.CheckSome();
         h.Free(b);
     },
     {}},
};

class HeapFault : public testing::TestWithParam<FaultCase> {
protected:
    test::LogCapture log;
};

TEST_P(HeapFault, IsSaidOnceInItsLine) {
    const FaultCase& c = GetParam();
    Allocator heap;
    // Set before anything else, so that a case that does not move on reads "found at frame 1".
    heap.SetFrame(1);
    auto* block = static_cast<uint8_t*>(heap.Tag(heap.Alloc(32), "player.cpp", 40));
    ASSERT_NE(block, nullptr);
    c.act(heap, block);
    // The check at the end of the run catches what no free or frame check came across, and must
    // not repeat what was already said.
    heap.CheckAll();
    std::vector<std::string> expected = c.lines;
    // The guard case's address is only known here.
    for (std::string& line : expected)
        if (const auto at = line.find(Hex(nullptr)); at != std::string::npos)
            line.replace(at, Hex(nullptr).size(), Hex(block - 8));
    EXPECT_EQ(log.Lines(), expected);
    // Every fault is counted once and has one line, so the count must equal the number of lines.
    // An empty list means the act is no fault at all.
    EXPECT_EQ(heap.Faults(), expected.size());
}

// These names become part of the test names, where GoogleTest takes only letters, digits and
// underscores and wants each one to be unique.
std::string CaseName(const testing::TestParamInfo<FaultCase>& c) { return c.param.name; }

INSTANTIATE_TEST_SUITE_P(Kinds, HeapFault, testing::ValuesIn(kFaultCases), CaseName);

// A block's last byte is inside it; the address one past it is not (it is
// where the guard after it starts), whichever act names it.
TEST(HeapEdge, TheLastByteIsInsideABlockAndTheOnePastItIsNoBlock) {
    test::LogCapture log;
    Allocator heap;
    heap.SetFrame(1);
    auto* b = static_cast<uint8_t*>(heap.Tag(heap.Alloc(32), "player.cpp", 40));
    ASSERT_NE(b, nullptr);
    // The tag and the free of this one address each get a line: being said once is kept per kind
    // of act, not per address alone.
    heap.Tag(b + 32, "x.cpp", 1);
    heap.Free(b + 32);
    heap.Free(b + 31);
    EXPECT_EQ(heap.LiveBlocks().size(), 1u);
    heap.Free(b);
    const std::string block = "block #1 (32 bytes, \"player.cpp\" line 40)";
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "heap: tag of an address that is no block (" + Hex(b + 32) + "), found at frame 1",
                               "heap: free of an address that is no block (" + Hex(b + 32) + "), found at frame 1",
                               "heap: free of an address inside " + block + " at offset 31, found at frame 1",
                           }));
}

TEST_F(AllocatorTest, EveryBlockKeepsMallocsAlignment) {
    std::vector<void*> blocks;
    // Sizes 0 to 39 include many that are no multiple of the alignment, so neither an odd length
    // nor the guard in front may shift the block's address.
    for (uint32_t size = 0; size < 40; ++size) blocks.push_back(heap.Alloc(size));
    for (void* p : blocks) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % Allocator::kAlignment, 0u);
    }
    for (void* p : blocks) heap.Free(p);
}

TEST_F(AllocatorTest, TheQuarantineLetsTheOldestGoAtEitherLimit) {
    // By count: of three freed blocks with room for two, the first has left
    // (its address is no block any more) and the third is still held.
    heap.SetQuarantineLimits(1 << 20, 2);
    void* a = heap.Alloc(8);
    void* b = heap.Alloc(8);
    void* c = heap.Alloc(8);
    heap.Free(a);
    heap.Free(b);
    heap.Free(c);
    // Only a block still in the quarantine can be recognised as freed twice; had it left, its
    // address would be no block.
    heap.Free(c);
    EXPECT_EQ(log.Lines().back(), "heap: block #3 (8 bytes, untagged) freed twice (first before the first frame), found before the first frame");
    // By bytes: a 64-byte block pushes out what a 100-byte quarantine held.
    Allocator small;
    // The first freed block fits, 64 of 100 bytes. The second makes 128, so the first must go and
    // the second stays, as its double free below shows.
    small.SetQuarantineLimits(100, 1000);
    void* d = small.Alloc(64);
    void* e = small.Alloc(64);
    small.Free(d);
    EXPECT_TRUE(std::none_of(log.Lines().begin(), log.Lines().end(),
                             [](const std::string& l) { return l.find("#1 (64") != std::string::npos; }));
    small.Free(e);
    small.Free(e);
    EXPECT_EQ(log.Lines().back(), "heap: block #2 (64 bytes, untagged) freed twice (first before the first frame), found before the first frame");
    // The log is shared with the fixture's heap, but each heap counts its own faults.
    EXPECT_EQ(small.Faults(), 1u);
}

TEST_F(AllocatorTest, EachFrameCheckIsBoundedAndTheWindowRollsOverEveryBlock) {
    // Enough blocks for three windows, every one overrun by a byte.
    constexpr uint64_t kPerWindow = Allocator::kWindowBytes / (2 * Allocator::kGuardBytes);
    std::vector<uint8_t*> blocks;
    // A live block costs a window its two guards, whatever its own size. Three windows hold 3 *
    // kPerWindow such blocks, so with ten fewer the third check reaches the last one.
    for (uint64_t i = 0; i < 3 * kPerWindow - 10; ++i) {
        blocks.push_back(static_cast<uint8_t*>(heap.Alloc(4)));
        blocks.back()[4] = 0;
    }
    heap.CheckSome();
    EXPECT_EQ(heap.Faults(), kPerWindow);
    heap.CheckSome();
    heap.CheckSome();
    EXPECT_EQ(heap.Faults(), blocks.size());
    heap.CheckSome();  // round again: nothing is said twice
    heap.CheckAll();
    EXPECT_EQ(heap.Faults(), blocks.size());
    for (uint8_t* p : blocks) heap.Free(p);
    EXPECT_EQ(heap.Faults(), blocks.size());
}

TEST_F(AllocatorTest, ContainsOnlyRangesWhollyInOneLiveBlocksBytes) {
    auto* a = static_cast<uint8_t*>(heap.Alloc(32));
    auto* b = static_cast<uint8_t*>(heap.Alloc(16));
    auto* freed = static_cast<uint8_t*>(heap.Alloc(16));
    heap.Free(freed);
    struct Range {
        const void* begin;
        size_t bytes;
        bool held;
    };
    // An empty range at the very end is held, but one byte there is not. The range near
    // UINTPTR_MAX would wrap round to a small end address and must still be refused. The last one
    // starts in the lower block and ends 16 bytes into the higher, so both ends are in live blocks
    // but the guards between them are not.
    const Range ranges[] = {
        {a, 32, true},          {a, 1, true},           {a + 31, 1, true},  {a + 8, 16, true},
        {a + 32, 0, true},      {a, 33, false},         {a + 31, 2, false}, {a + 32, 1, false},
        {a - 1, 1, false},      {a - 1, 2, false},      {b, 16, true},      {freed, 1, false},
        {gNotABlock, 1, false}, {reinterpret_cast<void*>(UINTPTR_MAX - 2), 8, false},
        {std::min(a, b), static_cast<size_t>(std::max(a, b) - std::min(a, b)) + 16, false},
    };
    for (const Range& r : ranges)
        EXPECT_EQ(heap.Contains(r.begin, r.bytes), r.held) << r.begin << " + " << r.bytes;
    heap.Free(a);
    EXPECT_FALSE(heap.Contains(a, 1)) << "freed";
    heap.Free(b);
}

// A heap put back is the heap as it was: its blocks, their bytes, the
// figures, and the addresses the next requests get.
TEST_F(AllocatorTest, ARestoredHeapIsTheHeapAsCaptured) {
    auto* a = static_cast<uint8_t*>(heap.Alloc(40));
    auto* b = static_cast<uint8_t*>(heap.Alloc(7000));
    heap.Tag(b, "b.c", 2);
    std::memset(a, 0xA1, 40);
    heap.Free(heap.Alloc(16));  // one in the quarantine
    const auto blocks = heap.LiveBlocks();
    const HeapStats stats = heap.Stats();
    const Allocator::Image image = heap.Capture();
    // Made after the capture, so it is no part of the image; its address is kept to show that the
    // restore also puts back where the next block goes.
    void* next = heap.Alloc(24);

    std::memset(a, 0x5E, 40);
    heap.Free(b);
    // These are never freed: the restore drops whatever was allocated since the capture.
    for (int i = 0; i < 50; ++i) heap.Alloc(300);
    std::string why;
    ASSERT_TRUE(heap.Restore(image, &why)) << why;

    EXPECT_EQ(heap.LiveBlocks().size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(heap.LiveBlocks()[i].serial, blocks[i].serial);
        EXPECT_EQ(heap.LiveBlocks()[i].size, blocks[i].size);
        EXPECT_EQ(heap.LiveBlocks()[i].file, blocks[i].file);
    }
    EXPECT_EQ(heap.Stats().liveBytes, stats.liveBytes);
    EXPECT_EQ(heap.Stats().allocations, stats.allocations);
    EXPECT_TRUE(std::all_of(a, a + 40, [](uint8_t v) { return v == 0xA1; }));
    // The free of b belongs to the run that was dropped, so the block is live again with all its
    // bytes.
    EXPECT_TRUE(heap.Contains(b, 7000));
    // The same request lands where it did after the capture.
    EXPECT_EQ(heap.Alloc(24), next);
    // Nothing the run did after the capture is a fault of the heap put back:
    // not the writes, not b's free, not the quarantine's poison.
    heap.Free(b);
    heap.CheckAll();
    EXPECT_EQ(heap.Faults(), 0u) << ::testing::PrintToString(log.Lines());
}

TEST_F(AllocatorTest, AnImageOfAnotherHeapIsRefusedWithTheReason) {
    // Each heap has an arena of its own at its own address, and pointers in the image would be
    // wrong anywhere else. The refusal comes before anything is changed, so the heap keeps its
    // block and its figures.
    Allocator other;
    other.Alloc(10);
    void* mine = heap.Alloc(10);
    std::string why;
    EXPECT_FALSE(heap.Restore(other.Capture(), &why));
    EXPECT_EQ(why, "the heap's arena is not where it was when the state was taken");
    EXPECT_TRUE(heap.Contains(mine, 10));
    EXPECT_EQ(heap.Stats().liveBlocks, 1u);
}

}  // namespace
}  // namespace hsim
