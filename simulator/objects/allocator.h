// The applet's heap: zero-filled blocks, each recorded with its size and the
// tag (file, line) the applet gives it, with the figures a handset developer
// watches and the faults a small handset produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
public:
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

    void* Alloc(uint32_t size);
    void* Tag(void* block, const char* file, int32_t line);
    void Free(void* block);

    const HeapStats& Stats() const { return stats_; }
    // Whether [begin, begin + bytes) lies within one live block.
    bool Contains(const void* begin, size_t bytes) const;
    // Every live block, oldest first.
    std::vector<BlockRecord> LiveBlocks() const;

private:
    std::unordered_map<void*, BlockRecord> blocks_;
    HeapStats stats_;
    std::optional<uint64_t> heapLimit_;
    uint64_t failAt_ = 0;
    bool inFrame_ = false;
};

// The leak report: a heading line, then one line per block still allocated.
std::vector<std::string> LeakReport(const std::vector<BlockRecord>& live);

}  // namespace hsim
