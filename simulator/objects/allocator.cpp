#include "objects/allocator.h"

#include <algorithm>
#include <cstdlib>

#include "common/log.h"

namespace hsim {

Allocator::~Allocator() {
    for (auto& [block, record] : blocks_) std::free(block);
}

void* Allocator::Alloc(uint32_t size) {
    const uint64_t serial = ++stats_.allocations;
    if (inFrame_) {
        ++stats_.frameAllocations;
        stats_.frameBytes += size;
    }
    if (failAt_ != 0 && serial == failAt_) {
        ++stats_.refused;
        Log::Get().Printf("heap: allocation #%llu of %u bytes refused (--fail-alloc)",
                          static_cast<unsigned long long>(serial), size);
        return nullptr;
    }
    if (heapLimit_ && stats_.liveBytes + size > *heapLimit_) {
        ++stats_.refused;
        Log::Get().Printf("heap: allocation #%llu of %u bytes refused: %llu of %llu bytes in use",
                          static_cast<unsigned long long>(serial), size,
                          static_cast<unsigned long long>(stats_.liveBytes),
                          static_cast<unsigned long long>(*heapLimit_));
        return nullptr;
    }
    // A zero-byte request still gets a distinct block, as malloc's would.
    void* block = std::calloc(std::max<uint32_t>(size, 1), 1);
    if (!block) {
        ++stats_.refused;
        Log::Get().Printf("heap: allocation #%llu of %u bytes refused: out of host memory",
                          static_cast<unsigned long long>(serial), size);
        return nullptr;
    }
    blocks_.emplace(block, BlockRecord{serial, size, {}, 0});
    ++stats_.liveBlocks;
    stats_.liveBytes += size;
    stats_.peakBlocks = std::max(stats_.peakBlocks, stats_.liveBlocks);
    stats_.peakBytes = std::max(stats_.peakBytes, stats_.liveBytes);
    return block;
}

void* Allocator::Tag(void* block, const char* file, int32_t line) {
    if (!block) return nullptr;
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        Log::Get().Printf("heap: tag of %p, which is not a live block; ignored", block);
        return block;
    }
    // Copied: the string lives in the module, which is closed before the
    // leak report is written.
    it->second.file = file ? file : "";
    it->second.line = line;
    return block;
}

void Allocator::Free(void* block) {
    if (!block) return;
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        Log::Get().Printf("heap: free of %p, which is not a live block; ignored", block);
        return;
    }
    --stats_.liveBlocks;
    stats_.liveBytes -= it->second.size;
    blocks_.erase(it);
    std::free(block);
}

bool Allocator::Contains(const void* begin, size_t bytes) const {
    const auto start = reinterpret_cast<uintptr_t>(begin);
    auto within = [&](void* block, const BlockRecord& record) {
        const auto first = reinterpret_cast<uintptr_t>(block);
        return start >= first && start - first <= record.size && bytes <= record.size - (start - first);
    };
    // Most ranges start at their block.
    if (auto it = blocks_.find(const_cast<void*>(begin)); it != blocks_.end()) return within(it->first, it->second);
    for (const auto& [block, record] : blocks_)
        if (within(block, record)) return true;
    return false;
}

std::vector<BlockRecord> Allocator::LiveBlocks() const {
    std::vector<BlockRecord> live;
    live.reserve(blocks_.size());
    for (const auto& [block, record] : blocks_) live.push_back(record);
    std::sort(live.begin(), live.end(),
              [](const BlockRecord& a, const BlockRecord& b) { return a.serial < b.serial; });
    return live;
}

std::vector<std::string> LeakReport(const std::vector<BlockRecord>& live) {
    std::vector<std::string> lines;
    if (live.empty()) {
        lines.emplace_back("leaks: none");
        return lines;
    }
    uint64_t bytes = 0;
    for (const auto& b : live) bytes += b.size;
    lines.push_back("leaks: " + std::to_string(live.size()) + " block(s), " + std::to_string(bytes) +
                    " byte(s) still allocated");
    for (const auto& b : live) {
        const std::string where = b.file.empty() ? std::string("(untagged)")
                                                 : b.file + ":" + std::to_string(b.line);
        lines.push_back("leak: " + std::to_string(b.size) + " bytes, " + where + ", allocation #" +
                        std::to_string(b.serial));
    }
    return lines;
}

}  // namespace hsim
