// The applet's heap: zero-filled blocks, each recorded with its size and the
// tag (file, line) the applet gives it, with the figures a handset developer
// watches and the faults a small handset produces.
//
// It is guarded, since the applet it serves is still being written: every
// block has guard bytes before and after it, a freed block is poisoned and
// kept a while in a quarantine, and any write where the applet has no right
// to write, and any free or tag of what is not one of its blocks, is named
// once in the log and counted as a fault. The figures count the applet's
// bytes only, never the guards'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objects/arena.h"
#include "objects/object.h"

namespace hsim {

struct HeapStats {
    uint64_t liveBlocks = 0;
    uint64_t liveBytes = 0;
    uint64_t peakBlocks = 0;
    uint64_t peakBytes = 0;
    uint64_t allocations = 0;       // alloc requests, refused ones included
    uint64_t refused = 0;           // requests that returned null
    uint64_t frameAllocations = 0;  // requests made inside a frame
    uint64_t frameBytes = 0;
};

// One live block, as the leak report shows it.
struct BlockRecord {
    uint64_t serial = 0;  // 1 for the first allocation of the run
    uint32_t size = 0;
    std::string file;     // empty until tagged
    int32_t line = 0;
};

class Allocator {
    struct Block;
    using Blocks = std::map<uintptr_t, Block>;

public:
    // Bytes of guard on each side of a block. A multiple of the alignment,
    // so the applet's pointer keeps malloc's.
    static constexpr size_t kGuardBytes = 32;
    static constexpr size_t kAlignment = alignof(std::max_align_t);
    static_assert(kGuardBytes % kAlignment == 0);
    // What a freed block is held to before its memory goes back: whichever
    // limit is reached first lets the oldest go.
    static constexpr uint64_t kQuarantineBytes = uint64_t{4} << 20;
    static constexpr uint64_t kQuarantineBlocks = 4096;
    // The bytes one CheckSome() may inspect (a live block costs its two
    // guards, a freed one all of itself); at least one block is checked.
    static constexpr uint64_t kWindowBytes = 32 << 10;

    Allocator() = default;
    ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Requests that would take the live total past `bytes` are refused.
    void SetHeapLimit(std::optional<uint64_t> bytes) { heapLimit_ = bytes; }
    // The `n`th request (1-based) is refused; 0: none.
    void SetFailAt(uint64_t n) { failAt_ = n; }
    // Requests made while this is set count as made during a frame.
    void SetInFrame(bool inFrame) { inFrame_ = inFrame; }
    // The frame the faults found from now on are found in; 0: before the
    // first.
    void SetFrame(uint64_t frame) { frame_ = frame; }
    // Smaller limits than the defaults, for tests.
    void SetQuarantineLimits(uint64_t bytes, uint64_t blocks) {
        quarantineLimitBytes_ = bytes;
        quarantineLimitBlocks_ = blocks;
    }

    void* Alloc(uint32_t size);
    void* Tag(void* block, const char* file, int32_t line);
    void Free(void* block);

    // Checks the guards of live blocks and the poison of freed ones, a
    // window at a time (each call goes on from where the last stopped), so
    // that a frame's share stays small however big the heap is.
    void CheckSome();
    // Checks every block, live and freed: the end of the run.
    void CheckAll();

    // Whether the `bytes` from `begin` lie wholly in the applet's bytes of
    // one live block (an empty range: its address is in one or at its end).
    bool Contains(const void* begin, size_t bytes) const;

    const HeapStats& Stats() const { return stats_; }
    // The faults reported so far, each once.
    uint64_t Faults() const { return faults_; }
    // Every live block, oldest first.
    std::vector<BlockRecord> LiveBlocks() const;
    // Where the blocks are: the same addresses for the same requests in
    // every run whose arena is at its fixed place.
    const Arena& Memory() const { return arena_; }

    // The heap at one moment: every byte of its arena, its blocks, the
    // quarantine, the figures and the faults found so far. The limits and
    // the refusals asked for are the run's, not the heap's, and stay.
    struct Image;
    Image Capture() const;
    // False with `why` set when the image is of an arena elsewhere.
    bool Restore(const Image& image, std::string* why);

private:
    // The faults a block can show, each reported once.
    enum Fault : uint8_t {
        kOverrun = 1,
        kUnderrun = 2,
        kWrittenAfterFree = 4,
        kFreedTwice = 8,
        kTaggedAfterFree = 16,
    };
    struct Block {
        BlockRecord record;
        uint8_t* base = nullptr;  // from the arena; the applet's bytes start kGuardBytes in
        bool freed = false;
        uint64_t freedFrame = 0;
        uint8_t reported = 0;  // Fault bits
    };

    // The block whose applet bytes hold `address`, not at their start.
    const Blocks::value_type* Holding(uintptr_t address) const;
    // Checks a block; the bytes it inspected.
    uint64_t Check(Block& block);
    void CheckGuards(Block& block);
    void CheckPoison(Block& block);
    // Lets the oldest freed blocks go while the quarantine is over a limit.
    void TrimQuarantine();
    // One line for a block's fault, once.
    void ReportBlock(Block& block, Fault fault, const std::string& what);
    // One line for a free or tag of an address that is no block's, once
    // per kind and address.
    void ReportAddress(const char* action, uintptr_t address);
    std::string Found() const;

    Arena arena_;
    Blocks blocks_;
    std::deque<uintptr_t> quarantine_;  // freed blocks, oldest first
    uint64_t quarantinedBytes_ = 0;
    uint64_t quarantineLimitBytes_ = kQuarantineBytes;
    uint64_t quarantineLimitBlocks_ = kQuarantineBlocks;
    uintptr_t cursor_ = 0;  // where the next CheckSome() starts
    std::set<std::pair<std::string, uintptr_t>> reportedAddresses_;
    HeapStats stats_;
    std::optional<uint64_t> heapLimit_;
    uint64_t failAt_ = 0;
    uint64_t frame_ = 0;
    uint64_t faults_ = 0;
    bool inFrame_ = false;
    bool atEnd_ = false;
};

struct Allocator::Image {
    Arena::Image arena;
    Blocks blocks;
    std::deque<uintptr_t> quarantine;
    uint64_t quarantinedBytes = 0;
    uintptr_t cursor = 0;
    std::set<std::pair<std::string, uintptr_t>> reportedAddresses;
    HeapStats stats;
    uint64_t frame = 0;
    uint64_t faults = 0;
    bool inFrame = false;

    void Encode(StateWriter& out) const;
    // False when the fields cannot be a heap's: a block outside the arena,
    // a quarantined address that is no freed block, figures that disagree.
    static bool Decode(StateReader& in, Image* image);
};

// The leak report: a heading line that counts the blocks still allocated and
// the references the applet still holds ("leaks: none" only when there are
// neither), then one line per block.
std::vector<std::string> LeakReport(const std::vector<BlockRecord>& live,
                                    const std::vector<HeldReferences>& held = {});

}  // namespace hsim
