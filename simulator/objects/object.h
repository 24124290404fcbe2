// The one reference-counted object the simulator hands the applet (shell,
// display, bitmaps and views, GL and EGL), and the registry that lists every
// such object alive, by kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace hsim {

enum class ObjectKind : uint8_t { kShell, kDisplay, kBitmap, kView, kGL, kEGL };
inline constexpr int kObjectKindCount = 6;

// "shell", "display", "bitmap", "view", "GL", "EGL": for reports.
const char* KindName(ObjectKind kind);

// What every object has beside its interface: the reference count, the kind
// and its place in the registry. Listed from construction until it is
// destroyed or unlisted.
class ObjectCore {
public:
    ObjectCore(ObjectKind kind, const void* handle);
    ~ObjectCore();
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;

    ObjectKind Kind() const { return kind_; }
    uint32_t References() const { return refs_; }
    // What the applet holds: the address of the interface.
    const void* Handle() const { return handle_; }

    uint32_t AddRef() { return ++refs_; }
    // The count after the release; it wraps below zero as the unsigned
    // count of the ABI does.
    uint32_t Drop() { return --refs_; }
    // Out of the registry while it lives on (a released GL or EGL object
    // kept to count stray calls).
    void Unlist();

private:
    friend class ObjectRegistry;
    uint32_t refs_ = 1;
    ObjectKind kind_;
    bool listed_ = false;
    const void* handle_;
    ObjectCore* prev_ = nullptr;
    ObjectCore* next_ = nullptr;
};

// Every listed object of the process, oldest first. The GL and EGL entries
// carry no object, so there is one registry, the process's.
class ObjectRegistry {
public:
    struct Entry {
        ObjectKind kind;
        uint32_t references;
        const void* handle;
    };

    static ObjectRegistry& Process();

    std::vector<Entry> List() const;
    int Count(ObjectKind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    int Count(std::initializer_list<ObjectKind> kinds) const;

private:
    friend class ObjectCore;
    ObjectRegistry() = default;
    void Add(ObjectCore* object);
    void Remove(ObjectCore* object);

    ObjectCore* first_ = nullptr;
    ObjectCore* last_ = nullptr;
    std::array<int, kObjectKindCount> counts_{};
};

// The record the applet points at: the interface first (its ops pointer at
// the start, as the ABI lays it out), then the core. An object with more
// state derives from it; `atZero` says what the last release does (delete
// it, or keep it retired).
template <class Interface>
class CountedObject {
public:
    using Ops = std::remove_const_t<std::remove_pointer_t<decltype(Interface::ops)>>;
    using AtZero = void (*)(CountedObject* object);

    CountedObject(const Ops* ops, ObjectKind kind, AtZero atZero) : core_(kind, &iface_), atZero_(atZero) {
        iface_.ops = ops;
    }

    static CountedObject* Of(Interface* self) {
        static_assert(std::is_standard_layout_v<CountedObject>, "the interface must be the first thing");
        return reinterpret_cast<CountedObject*>(self);
    }

    Interface* Get() { return &iface_; }
    ObjectCore& Core() { return core_; }
    const ObjectCore& Core() const { return core_; }

    uint32_t AddRef() { return core_.AddRef(); }
    uint32_t Release() {
        const uint32_t left = core_.Drop();
        if (left == 0) atZero_(this);
        return left;
    }

    // The base entries of the interface's table.
    static uint32_t AddRefEntry(Interface* self) { return Of(self)->AddRef(); }
    static uint32_t ReleaseEntry(Interface* self) { return Of(self)->Release(); }
    // A QueryInterface that answers `id` with the object itself, referenced.
    template <uint32_t kId>
    static int32_t QuerySelf(Interface* self, uint32_t id, void** out) {
        if (!out) return 1;
        *out = nullptr;
        if (id != kId) return 1;
        Of(self)->AddRef();
        *out = self;
        return 0;
    }

    // AtZero for an object made with `new Derived`.
    template <class Derived>
    static void Delete(CountedObject* object) {
        delete static_cast<Derived*>(object);
    }
    // AtZero for an object that outlives every release (a process-wide one).
    static void Keep(CountedObject*) {}

private:
    Interface iface_{};
    ObjectCore core_;
    AtZero atZero_;
};

}  // namespace hsim
