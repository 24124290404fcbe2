// The memory the applet's heap blocks come from: one reserved range of
// address space, at the same place in every run when it is free there, so
// the same requests give the same addresses run after run and the heap's
// bytes are one span that can be copied and put back whole.
//
// Ranges are handed out best fit from the freed ones, lowest address first
// among equals, else from the top; freed neighbours merge, and a free range
// at the top lowers it. Pages of large free ranges go back to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/state_stream.h"

namespace hsim {

class Arena {
public:
    // The arena at one moment: its bookkeeping and every byte below its top.
    struct Image {
        uintptr_t base = 0;
        size_t top = 0;
        std::map<size_t, size_t> freeByAddress;
        std::set<std::pair<size_t, size_t>> freeBySize;
        std::vector<uint8_t> bytes;

        void Encode(StateWriter& out) const;
        // False when the fields cannot be an arena's (ranges past the top,
        // overlapping or out of order).
        static bool Decode(StateReader& in, Image* image);
    };

    // Where the first arena of a process asks to be, and how much address
    // space it takes (reserved, not committed: pages are backed as touched).
    static constexpr uintptr_t kFixedBase = sizeof(void*) == 8 ? static_cast<uintptr_t>(0x3e0000000000ULL) : 0;
    static constexpr size_t kDefaultReserve = sizeof(void*) == 8 ? size_t{4} << 30 : size_t{256} << 20;
    // Every range starts and ends on this.
    static constexpr size_t kGrain = 16;

    // `fixedBase`: where to ask to be (0: anywhere).
    explicit Arena(size_t reserve = kDefaultReserve, uintptr_t fixedBase = kFixedBase);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // `bytes` (rounded up to the grain), aligned to the grain; null when the
    // reserve is used up or the range could not be reserved at all. The
    // bytes are not cleared.
    void* Allocate(size_t bytes);
    // Gives back a range Allocate returned, with the size it was asked for.
    void Release(void* range, size_t bytes);

    // Whether the arena lies where it asked to be (only one arena of a
    // process can be at each place).
    bool AtFixedPlace() const { return base_ != 0 && base_ == fixedBase_; }
    uintptr_t Base() const { return base_; }
    // The bytes from the base up to the top of the highest range handed out:
    // everything the heap holds lies within them.
    size_t Used() const { return top_; }
    size_t Reserve() const { return reserve_; }
    size_t FreeRanges() const { return freeByAddress_.size(); }

    Image Capture() const;
    // Puts back an image of this arena: false with `why` set when it was
    // taken of an arena elsewhere or larger than this one's reserve.
    bool Restore(const Image& image, std::string* why);

private:
    static size_t Round(size_t bytes) { return (bytes + kGrain - 1) / kGrain * kGrain; }
    void AddFree(size_t offset, size_t size);
    void RemoveFree(std::map<size_t, size_t>::iterator range);
    // Lets the system have the whole pages inside [offset, offset + size).
    void Discard(size_t offset, size_t size);

    uintptr_t fixedBase_ = 0;
    uintptr_t base_ = 0;
    size_t reserve_ = 0;
    size_t top_ = 0;
    std::map<size_t, size_t> freeByAddress_;      // offset -> size
    std::set<std::pair<size_t, size_t>> freeBySize_;  // (size, offset)
};

}  // namespace hsim
