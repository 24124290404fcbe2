// Where the objects hsim hands the applet live: one arena of the process at
// a fixed place of its own, so that the same objects made in the same order
// get the same addresses in every run, and an applet's saved pointers to
// them (and to a bitmap's pixels) mean the same in another process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace hsim {

class Arena;

// The process's object arena; made on first use, never destroyed (objects
// may outlive any owner).
Arena& ObjectMemory();
// Thread-safe: the window's thread and the applet's may both make objects.
void* ObjectAllocate(size_t bytes) noexcept;
void ObjectRelease(void* p, size_t bytes) noexcept;

// A standard allocator over the object arena, for what an object hands out
// pointers into (a bitmap's pixels).
template <typename T>
struct ObjectAllocator {
    using value_type = T;
    ObjectAllocator() = default;
    template <typename U>
    ObjectAllocator(const ObjectAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* p = ObjectAllocate(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { ObjectRelease(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const ObjectAllocator<U>&) const {
        return true;
    }
};

}  // namespace hsim
