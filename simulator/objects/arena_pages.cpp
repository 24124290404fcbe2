// Where the arena's address space comes from on Linux: one reserved,
// unbacked mapping, at the fixed place when it is free, its pages given back
// to the system as large ranges are freed.
#include <sys/mman.h>
#include <unistd.h>

#include "objects/arena.h"

namespace hsim {
namespace {

// Free ranges with fewer whole pages than this keep them: giving pages back
// and faulting them in again costs more than they are worth.
constexpr size_t kDiscardPages = 16;

size_t PageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* Map(uintptr_t at, size_t bytes, int extraFlags) {
    void* got = mmap(reinterpret_cast<void*>(at), bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | extraFlags, -1, 0);
    return got == MAP_FAILED ? nullptr : got;
}

}  // namespace

Arena::Arena(size_t reserve, uintptr_t fixedBase) : fixedBase_(fixedBase) {
    reserve = (reserve + PageSize() - 1) / PageSize() * PageSize();
    void* got = nullptr;
    // The fixed place when it is free; never over anything already there.
    if (fixedBase != 0) {
        got = Map(fixedBase, reserve, MAP_FIXED_NOREPLACE);
        // Kernels before 4.17 take the flag as a hint and may put it elsewhere.
        if (got && reinterpret_cast<uintptr_t>(got) != fixedBase) {
            munmap(got, reserve);
            got = nullptr;
        }
    }
    if (!got) got = Map(0, reserve, 0);
    if (!got) return;
    base_ = reinterpret_cast<uintptr_t>(got);
    reserve_ = reserve;
}

Arena::~Arena() {
    if (base_) munmap(reinterpret_cast<void*>(base_), reserve_);
}

void Arena::Discard(size_t offset, size_t size) {
    const size_t page = PageSize();
    const size_t begin = (offset + page - 1) / page * page;
    const size_t end = (offset + size) / page * page;
    if (end <= begin || (end - begin) / page < kDiscardPages) return;
    madvise(reinterpret_cast<void*>(base_ + begin), end - begin, MADV_DONTNEED);
}

}  // namespace hsim
