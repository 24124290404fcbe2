// The heap's arena: where ranges go, that they never overlap, and that the
// same requests land at the same addresses.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "common/state_stream.h"
#include "objects/allocator.h"
#include "objects/arena.h"

namespace hsim {
namespace {

// As integers, addresses can be added to and compared with Base() without pointing into the same
// object.
uintptr_t At(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(ArenaTest, TheSameRequestsGiveTheSameAddressesAtTheFixedPlace) {
    std::vector<uintptr_t> first, second;
    // Each pass destroys its arena before the next begins, so the second can take the fixed place
    // again. Two arenas alive together could not both have it.
    for (std::vector<uintptr_t>* addresses : {&first, &second}) {
        Arena arena;
        ASSERT_NE(arena.Base(), 0u);
        if (sizeof(void*) == 8) {
            EXPECT_TRUE(arena.AtFixedPlace());
        }
        std::vector<void*> held;
        for (size_t size : {24u, 100u, 7u, 4096u, 33u, 1u}) held.push_back(arena.Allocate(size));
        // These are the ranges of the 100 and 33 byte requests. Release is told the size that was
        // asked for, so a caller has to remember it.
        arena.Release(held[1], 100);
        arena.Release(held[4], 33);
        // The 64 bytes fit in the hole the 100 left, so the comparison covers reuse of freed
        // ranges as well as fresh ones.
        for (size_t size : {64u, 48u, 10u}) held.push_back(arena.Allocate(size));
        for (void* p : held) addresses->push_back(At(p));
    }
    EXPECT_EQ(first, second);
}

TEST(ArenaTest, OnlyOneArenaTakesTheFixedPlace) {
    Arena one, two;
    ASSERT_NE(one.Base(), 0u);
    ASSERT_NE(two.Base(), 0u);
    // Either arena may have the fixed place, or neither. The one that misses it must still have a
    // base of its own.
    EXPECT_FALSE(one.AtFixedPlace() && two.AtFixedPlace());
    EXPECT_NE(one.Base(), two.Base());
}

TEST(ArenaTest, FreedNeighboursMergeAndTheTopComesDown) {
    Arena arena(1 << 20);
    char* a = static_cast<char*>(arena.Allocate(32));
    char* b = static_cast<char*>(arena.Allocate(48));
    char* c = static_cast<char*>(arena.Allocate(16));
    EXPECT_EQ(b, a + 32);
    EXPECT_EQ(c, b + 48);
    EXPECT_EQ(arena.Used(), 96u);
    // With a and c still live on both sides, b becomes a free range of its own. Releasing a then
    // has to join it to the range above: 32 + 48 = 80 bytes in one range.
    arena.Release(b, 48);
    arena.Release(a, 32);
    EXPECT_EQ(arena.FreeRanges(), 1u);
    // 80 bytes fit only in the merged range.
    EXPECT_EQ(arena.Allocate(80), a);
    // An exact fit uses the range up and leaves no empty remainder in the list.
    EXPECT_EQ(arena.FreeRanges(), 0u);
    // c is the topmost range and a is live right below it, so the top falls from 96 to 80 and
    // nothing is added to the free ranges.
    arena.Release(c, 16);
    EXPECT_EQ(arena.Used(), 80u);
    arena.Release(a, 80);
    EXPECT_EQ(arena.Used(), 0u);
    EXPECT_EQ(arena.FreeRanges(), 0u);
}

TEST(ArenaTest, BestFitTakesTheSmallestRangeThatHolds) {
    Arena arena(1 << 20);
    void* big = arena.Allocate(256);
    // The two kept ranges stop the holes on either side from merging, and keep2 also holds the
    // second hole below the top. Without them there would be no two separate sizes to choose
    // between.
    void* keep1 = arena.Allocate(16);
    void* small = arena.Allocate(64);
    void* keep2 = arena.Allocate(16);
    arena.Release(big, 256);
    arena.Release(small, 64);
    // Both holes can hold 50 bytes and the 256 byte one has the lower address, so a first-fit
    // search would return big here.
    EXPECT_EQ(arena.Allocate(50), small);
    EXPECT_EQ(arena.Allocate(200), big);
    (void)keep1;
    (void)keep2;
}

TEST(ArenaTest, AFullArenaRefusesAndTakesAgainOnceSomethingIsFreed) {
    Arena arena(1 << 20);
    // One byte more than the capacity is refused with null, even by an empty arena.
    EXPECT_EQ(arena.Allocate((1 << 20) + 1), nullptr);
    std::vector<void*> held;
    while (void* p = arena.Allocate(64 << 10)) held.push_back(p);
    // 1 MiB divided by 64 KiB is 16, so the blocks fill the arena with nothing lost between them.
    EXPECT_EQ(held.size(), 16u);
    EXPECT_EQ(arena.Allocate(16), nullptr);
    // The arena is full apart from this hole, so the next request of that size can only land at
    // the same address.
    arena.Release(held[3], 64 << 10);
    EXPECT_EQ(arena.Allocate(64 << 10), held[3]);
}

TEST(ArenaTest, TheWholePagesOfALargeFreedRangeGoBackToTheSystem) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    Arena arena;
    const size_t bytes = 64 * page;
    char* range = static_cast<char*>(arena.Allocate(bytes));
    void* above = arena.Allocate(16);  // so the range is not at the top
    ASSERT_NE(range, nullptr);
    // Writing to every page makes the system back it with memory. On untouched pages the later
    // check would pass without the release having done anything.
    std::memset(range, 0x5A, bytes);
    // mincore fills in one byte per page, with the lowest bit set when the page is resident.
    std::vector<unsigned char> resident(64);
    ASSERT_EQ(mincore(range, bytes, resident.data()), 0);
    EXPECT_EQ(resident[10] & 1, 1);
    arena.Release(range, bytes);
    // The call must still succeed after the release, because mincore fails on unmapped addresses:
    // the pages are given up but the mapping stays.
    ASSERT_EQ(mincore(range, bytes, resident.data()), 0);
    // The first and last pages are left out, so the arena may keep either of them resident.
    for (size_t i = 1; i + 1 < resident.size(); ++i) EXPECT_EQ(resident[i] & 1, 0) << "page " << i;
    (void)above;
}

// Many random requests and releases: no two live ranges overlap, every one
// lies within what Used() says, and a range's bytes stay as written.
TEST(ArenaTest, RandomRequestsNeverOverlapAndKeepTheirBytes) {
    struct Held {
        uint8_t* p;
        size_t size;
        uint8_t fill;
    };
    // Two steps in three allocate, so about 6,700 ranges averaging some 8,800 bytes are live at
    // the end, near 59 million bytes of the 67 million here. More steps or larger sizes could
    // exhaust the arena and fail the null check below.
    Arena arena(64 << 20);
    // The fixed seed gives the same sequence in every run, so a failing step can be reproduced.
    std::mt19937 random(7);
    std::vector<Held> held;
    for (int step = 0; step < 20000; ++step) {
        if (held.empty() || random() % 3 != 0) {
            // One request in four goes up to 69,999 bytes, the others up to 199. Either can be 0,
            // and a request for no bytes must still return a pointer.
            const size_t size = random() % 4 == 0 ? random() % 70000 : random() % 200;
            auto* p = static_cast<uint8_t*>(arena.Allocate(size));
            ASSERT_NE(p, nullptr);
            // The fill is the step modulo 256, so step 300 writes 44. Ranges made close together
            // in time thus carry different bytes.
            const auto fill = static_cast<uint8_t>(step);
            std::memset(p, fill, size);
            held.push_back({p, size, fill});
        } else {
            const size_t i = random() % held.size();
            const Held h = held[i];
            // Only every 97th byte is read, starting with the first: offsets 0, 97 and 194 for 199
            // bytes.
            for (size_t k = 0; k < h.size; k += 97) ASSERT_EQ(h.p[k], h.fill) << "step " << step;
            arena.Release(h.p, h.size);
            // The last entry fills the gap, as the order of the live ranges does not matter until
            // the sort.
            held[i] = held.back();
            held.pop_back();
        }
    }
    // Once sorted by address, comparing each range with the one before it is enough to find an
    // overlap.
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.p < b.p; });
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_GE(At(held[i].p), arena.Base());
        EXPECT_LE(At(held[i].p) + held[i].size, arena.Base() + arena.Used());
        if (i > 0) {
            // Equality is allowed, since neighbouring ranges may touch.
            EXPECT_LE(At(held[i - 1].p) + held[i - 1].size, At(held[i].p));
        }
    }
}

// The heap's blocks come from its arena, guards included.
TEST(ArenaTest, TheHeapsBlocksLieInItsArena) {
    Allocator heap;
    std::vector<void*> blocks;
    for (uint32_t size : {0u, 1u, 100u, 5000u}) blocks.push_back(heap.Alloc(size));
    const Arena& arena = heap.Memory();
    for (void* b : blocks) {
        ASSERT_NE(b, nullptr);
        // The pointer handed out lies past the leading guard, so the guard's start is what must
        // not fall below the base.
        EXPECT_GE(At(b) - Allocator::kGuardBytes, arena.Base());
        EXPECT_LE(At(b) + Allocator::kGuardBytes, arena.Base() + arena.Used());
    }
    for (void* b : blocks) heap.Free(b);
}

// A state file's arena is decoded only when its free ranges could be an
// arena's: inside the top, on the grain, in order and apart. Each case sits
// at one edge: one grain further is refused, the edge itself is taken (a
// crafted state that got through would hand out overlapping blocks).
TEST(ArenaTest, AStatesFreeRangesAreTakenUpToEachEdgeAndRefusedPastIt) {
    using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case {
        const char* what;
        Ranges ranges;
        bool taken;
    };
    constexpr uint64_t kTop = 256, g = Arena::kGrain;
    // In the wrapping case the size is 2^64 - g, so offset plus size comes out as g, well under
    // the top. A check that only compared that sum with the top would accept it. Touching ranges
    // are taken, although Release would have merged them.
    const Case cases[] = {
        {"none", {}, true},
        {"one ending at the top", {{kTop - 2 * g, 2 * g}}, true},
        {"one ending a grain past the top", {{kTop - g, 2 * g}}, false},
        {"one the whole arena", {{0, kTop}}, true},
        {"one larger than the arena", {{0, kTop + g}}, false},
        {"one whose end wraps around", {{2 * g, ~uint64_t{0} - g + 1}}, false},
        {"two touching", {{0, 2 * g}, {2 * g, g}}, true},
        {"two overlapping by a grain", {{0, 2 * g}, {g, g}}, false},
        {"two out of order", {{4 * g, g}, {0, g}}, false},
        {"the same twice", {{g, g}, {g, g}}, false},
        {"one of no bytes", {{g, 0}}, false},
        {"one off the grain", {{g + 1, g}}, false},
        {"one of a size off the grain", {{g, g + 1}}, false},
    };
    for (const Case& c : cases) {
        StateWriter out;
        // The order of the writes is the format Decode reads: base, top, number of free ranges, an
        // offset and size for each, then the arena's bytes.
        out.U64(0x1000);  // base
        out.U64(kTop);
        out.U64(c.ranges.size());
        for (const auto& [offset, size] : c.ranges) {
            out.U64(offset);
            out.U64(size);
        }
        // The contents are written in full for every case, so a refusal comes from the ranges and
        // not from a stream that ends early.
        out.Bytes(std::vector<uint8_t>(kTop, 0xab));
        StateReader in(out.Data());
        Arena::Image image;
        EXPECT_EQ(Arena::Image::Decode(in, &image), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(image.freeByAddress.size(), c.ranges.size()) << c.what;
        }
    }
}

}  // namespace
}  // namespace hsim
