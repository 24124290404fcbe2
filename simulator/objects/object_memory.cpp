#include "objects/object_memory.h"

#include <mutex>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "objects/arena.h"

namespace hsim {
namespace {

// Below the applet's heap, which is at Arena::kFixedBase.
constexpr uintptr_t kObjectBase = sizeof(void*) == 8 ? static_cast<uintptr_t>(0x3d0000000000ULL) : 0;
#ifdef __SANITIZE_ADDRESS__
// The leak check reads the whole arena for pointers (the objects hold
// strings and vectors of the ordinary heap): kept small there.
constexpr size_t kObjectReserve = size_t{64} << 20;
#else
constexpr size_t kObjectReserve = sizeof(void*) == 8 ? size_t{1} << 30 : size_t{64} << 20;
#endif

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

Arena& ObjectMemory() {
    static Arena* arena = [] {
        auto* made = new Arena(kObjectReserve, kObjectBase);
#ifdef __SANITIZE_ADDRESS__
        // Not memory the leak check knows: what the objects point to would
        // read as leaked.
        if (made->Base()) __lsan_register_root_region(reinterpret_cast<void*>(made->Base()), made->Reserve());
#endif
        return made;
    }();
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
