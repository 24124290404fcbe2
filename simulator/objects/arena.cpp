/*
 * Hands out grain-rounded ranges of one reserved block. The free ranges are kept in two indexes,
 * by address for merging and by size for fitting, so both must change together. Allocate looks
 * there first and raises the top only when nothing fits; Release merges and may lower the top
 * again. Capture copies the bookkeeping and the bytes below the top, and Restore puts them back at
 * the same base.
 */
#include "objects/arena.h"

#include <algorithm>
#include <cstring>

namespace hsim {

void Arena::AddFree(size_t offset, size_t size) {
    freeByAddress_.emplace(offset, size);
    freeBySize_.emplace(size, offset);
}

void Arena::RemoveFree(std::map<size_t, size_t>::iterator range) {
    freeBySize_.erase({range->second, range->first});
    freeByAddress_.erase(range);
}

void* Arena::Allocate(size_t bytes) {
    // Checking the raw request against the reserve first keeps Round from wrapping on a huge size.
    if (!base_ || bytes > reserve_) return nullptr;
    // A request for zero bytes still takes one grain, so it gets an address of its own.
    const size_t size = Round(std::max<size_t>(bytes, 1));
    // Best fit, and among ranges of one size the lowest.
    const auto fit = freeBySize_.lower_bound({size, 0});
    if (fit != freeBySize_.end()) {
        const auto [rangeSize, offset] = *fit;
        RemoveFree(freeByAddress_.find(offset));
        // With 32 bytes wanted and a free range of 48 at offset 64, the caller gets 64 and the 16
        // bytes at 96 stay free.
        if (rangeSize > size) AddFree(offset + size, rangeSize - size);
        return reinterpret_cast<void*>(base_ + offset);
    }
    if (size > reserve_ - top_) return nullptr;
    const size_t offset = top_;
    top_ += size;
    return reinterpret_cast<void*>(base_ + offset);
}

void Arena::Release(void* range, size_t bytes) {
    if (!range) return;
    size_t offset = reinterpret_cast<uintptr_t>(range) - base_;
    size_t size = Round(std::max<size_t>(bytes, 1));
    // Merged with the free ranges on either side.
    auto after = freeByAddress_.lower_bound(offset);
    if (after != freeByAddress_.end() && after->first == offset + size) {
        size += after->second;
        // Stepped past the range before it is erased, since erasing invalidates that iterator but
        // no other.
        after = std::next(after);
        RemoveFree(std::prev(after));
    }
    if (after != freeByAddress_.begin()) {
        const auto before = std::prev(after);
        if (before->first + before->second == offset) {
            offset = before->first;
            size += before->second;
            RemoveFree(before);
        }
    }
    // With the top at 96 and 32 to 64 free, releasing 64 to 96 merges to 32 to 96; the top drops
    // to 32 and nothing is listed.
    if (offset + size == top_) {
        Discard(offset, size);
        top_ = offset;
        return;
    }
    AddFree(offset, size);
    Discard(offset, size);
}

Arena::Image Arena::Capture() const {
    Image image{base_, top_, freeByAddress_, freeBySize_, {}};
    const auto* from = reinterpret_cast<const uint8_t*>(base_);
    if (top_ > 0) image.bytes.assign(from, from + top_);
    return image;
}

bool Arena::Restore(const Image& image, std::string* why) {
    // Checked before the first write, so a refused image leaves the arena as it was.
    if (image.base != base_ || image.top > reserve_ || image.bytes.size() != image.top) {
        if (why) *why = "the heap's arena is not where it was when the state was taken";
        return false;
    }
    if (image.top > 0) std::memcpy(reinterpret_cast<void*>(base_), image.bytes.data(), image.top);
    // What lay above the image's top is free again.
    if (top_ > image.top) Discard(image.top, top_ - image.top);
    top_ = image.top;
    freeByAddress_ = image.freeByAddress;
    freeBySize_ = image.freeBySize;
    return true;
}

void Arena::Image::Encode(StateWriter& out) const {
    out.U64(base);
    out.U64(top);
    // The index by size is not written; Decode rebuilds it from these pairs.
    out.U64(freeByAddress.size());
    for (const auto& [offset, size] : freeByAddress) {
        out.U64(offset);
        out.U64(size);
    }
    out.Bytes(bytes);
}

bool Arena::Image::Decode(StateReader& in, Image* image) {
    image->base = in.U64();
    image->top = in.U64();
    const uint64_t ranges = in.Count(16);
    size_t end = 0;
    for (uint64_t i = 0; i < ranges && in.Ok(); ++i) {
        const uint64_t offset = in.U64(), size = in.U64();
        // Comparing size with the top first keeps the subtraction from wrapping.
        if (offset < end || size == 0 || offset % kGrain != 0 || size % kGrain != 0 || size > image->top ||
            offset > image->top - size)
            return false;
        end = offset + size;
        image->freeByAddress.emplace(offset, size);
        image->freeBySize.emplace(size, offset);
    }
    image->bytes = in.Bytes();
    return in.Ok() && image->bytes.size() == image->top && image->top % kGrain == 0;
}

}  // namespace hsim
