#include "objects/object_memory.h"

#include <mutex>

#include "objects/arena.h"

namespace hsim {
namespace {

// Below the applet's heap, which is at Arena::kFixedBase.
constexpr uintptr_t kObjectBase = sizeof(void*) == 8 ? uintptr_t{0x3d0000000000} : 0;
constexpr size_t kObjectReserve = sizeof(void*) == 8 ? size_t{1} << 30 : size_t{64} << 20;

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

Arena& ObjectMemory() {
    static Arena* arena = new Arena(kObjectReserve, kObjectBase);
    return *arena;
}

void* ObjectAllocate(size_t bytes) noexcept {
    std::lock_guard<std::mutex> hold(Lock());
    return ObjectMemory().Allocate(bytes);
}

void ObjectRelease(void* p, size_t bytes) noexcept {
    std::lock_guard<std::mutex> hold(Lock());
    ObjectMemory().Release(p, bytes);
}

}  // namespace hsim
