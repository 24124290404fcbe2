// Where the arena's memory comes from in the web build: WebAssembly has one
// linear memory and no address space to reserve, so the arena is a block of
// it, capped (the handsets' heaps are a few MiB), and never at a fixed place.
// Freed pages stay: the memory cannot be given back.
#include <algorithm>
#include <cstdlib>

#include "objects/arena.h"

namespace hsim {
namespace {

constexpr size_t kWebReserveCap = size_t{16} << 20;

}  // namespace

Arena::Arena(size_t reserve, uintptr_t fixedBase) : fixedBase_(fixedBase) {
    reserve = (std::min(reserve, kWebReserveCap) + kGrain - 1) / kGrain * kGrain;
    void* got = std::aligned_alloc(kGrain, reserve);
    if (!got) return;
    base_ = reinterpret_cast<uintptr_t>(got);
    reserve_ = reserve;
}

Arena::~Arena() {
    if (base_) std::free(reinterpret_cast<void*>(base_));
}

void Arena::Discard(size_t, size_t) {}

}  // namespace hsim
