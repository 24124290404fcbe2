// The one reference-counted object the simulator hands the applet (shell,
// display, bitmaps and views, GL and EGL), and the registry that lists every
// such object alive, by kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "common/applet_thread.h"
#include "objects/object_memory.h"

namespace hsim {

enum class ObjectKind : uint8_t { kShell, kDisplay, kBitmap, kView, kGL, kEGL };
inline constexpr int kObjectKindCount = 6;

// "shell", "display", "bitmap", "view", "GL", "EGL": for reports.
const char* KindName(ObjectKind kind);

// Whose a reference is. The applet's are taken and dropped through the
// interface's table (AddRef, Release, a QueryInterface, a create-instance);
// hsim's own holds (the display and screen a graphics keeps, the view a
// surface keeps, a view's hold on its bitmap) go through the host calls.
// Kept apart so that an applet can neither leak nor release what is hsim's.
enum class Holder : uint8_t { kApplet, kHost };

// What every object has beside its interface: the references of each
// holder, the kind, a label for reports and its place in the registry.
// Listed from construction until it is destroyed or unlisted.
class ObjectCore {
public:
    // The object starts with one reference of `first`.
    ObjectCore(ObjectKind kind, const void* handle, Holder first);
    ~ObjectCore();
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;

    ObjectKind Kind() const { return kind_; }
    // Every reference, the applet's and hsim's: what the ABI's AddRef and
    // Release return.
    uint32_t References() const { return applet_ + host_; }
    uint32_t AppletReferences() const { return applet_; }
    uint32_t HostReferences() const { return host_; }
    // What the applet holds: the address of the interface.
    const void* Handle() const { return handle_; }
    // Which object this is, for reports: "the display", "resource bitmap 5003
    // of textures.bar"; the kind's own ("a bitmap") until set.
    const std::string& Label() const { return label_; }
    void SetLabel(std::string label) { label_ = std::move(label); }

    uint32_t AddRef(Holder holder) { return (holder == Holder::kApplet ? ++applet_ : ++host_), References(); }
    // False when `holder` has no reference left to drop: the release is
    // refused, the counts stay, and the first refusal of the applet's is
    // logged with the frame (hsim's own is a fault of hsim, logged too).
    bool Drop(Holder holder);
    // Out of the registry while it lives on (a released GL or EGL object
    // kept to count stray calls).
    void Unlist();

private:
    friend class ObjectRegistry;
    uint32_t applet_ = 0;
    uint32_t host_ = 0;
    ObjectKind kind_;
    bool listed_ = false;
    bool refusalLogged_ = false;
    uint64_t serial_ = 0;
    const void* handle_;
    std::string label_;
    ObjectCore* prev_ = nullptr;
    ObjectCore* next_ = nullptr;
};

// Every listed object of the process, oldest first. The GL and EGL entries
// carry no object, so there is one registry, the process's.
class ObjectRegistry {
public:
    struct Entry {
        ObjectKind kind;
        uint32_t references;  // every holder's
        const void* handle;
        uint32_t appletReferences;
        uint64_t serial;  // one per object for the process's life, never reused
        std::string label;
    };

    static ObjectRegistry& Process();

    std::vector<Entry> List() const;
    int Count(ObjectKind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    int Count(std::initializer_list<ObjectKind> kinds) const;
    // Whether `handle` is the address of a listed object of `kind`: the one
    // safe test of a pointer the applet hands back, since it compares the
    // value and reads nothing through it.
    bool Lists(const void* handle, ObjectKind kind) const;
    // Whether `test(core)` holds for a listed object, oldest first: for the
    // questions asked at each swap or GL call, which need no copy of labels.
    template <class Test>
    bool Any(Test&& test) const {
        for (const ObjectCore* o = first_; o; o = o->next_)
            if (test(*o)) return true;
        return false;
    }
    // Releases of the applet refused so far (see ObjectCore::Drop).
    uint64_t RefusedReleases() const { return refused_; }

private:
    friend class ObjectCore;
    ObjectRegistry() = default;
    void Add(ObjectCore* object);
    void Remove(ObjectCore* object);

    ObjectCore* first_ = nullptr;
    ObjectCore* last_ = nullptr;
    std::array<int, kObjectKindCount> counts_{};
    uint64_t nextSerial_ = 1;
    uint64_t refused_ = 0;
};

// An object on which the applet holds more references than at a snapshot.
struct HeldReferences {
    ObjectKind kind;
    std::string label;
    uint32_t count;  // beyond the snapshot's
};

// The applet's references on every listed object at one moment (before the
// module is loaded), for the end of the run to be compared with: what the
// applet holds beyond them is its leak, whoever made the object.
class ReferenceSnapshot {
public:
    static ReferenceSnapshot Take();

    // Each object the applet holds more references on now than at the
    // snapshot, oldest object first.
    std::vector<HeldReferences> Held() const;

    // One line per object on which the applet holds more references now than
    // at the snapshot, oldest object first: "leak: the applet still holds 1
    // reference to the display", "leak: the module still holds 2 shell
    // reference(s)".
    std::vector<std::string> Leaks() const;
    // The applet's releases refused since the snapshot.
    uint64_t RefusedReleases() const { return ObjectRegistry::Process().RefusedReleases() - refused_; }

private:
    std::map<uint64_t, uint32_t> applet_;  // by serial
    uint64_t refused_ = 0;
};

// The record the applet points at: the interface first (its ops pointer at
// the start, as the ABI lays it out), then the core. An object with more
// state derives from it; `atZero` says what the last release does (delete
// it, or keep it retired). The table's AddRef and Release are the applet's;
// HostAddRef and HostRelease are hsim's.
template <class Interface>
class CountedObject {
public:
    using Ops = std::remove_const_t<std::remove_pointer_t<decltype(Interface::ops)>>;
    using AtZero = void (*)(CountedObject* object);

    // Made for the applet unless `first` says hsim keeps it.
    CountedObject(const Ops* ops, ObjectKind kind, AtZero atZero, Holder first = Holder::kApplet)
        : core_(kind, &iface_, first), atZero_(atZero) {
        iface_.ops = ops;
    }

    // Every object the applet sees is made in the object arena
    // (objects/object_memory.h), a derived one too.
    static void* operator new(size_t bytes) {
        void* p = ObjectAllocate(bytes);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return ObjectAllocate(bytes); }
    static void operator delete(void* p, size_t bytes) noexcept { ObjectRelease(p, bytes); }
    static void operator delete(void* p, size_t bytes, const std::nothrow_t&) noexcept { ObjectRelease(p, bytes); }

    static CountedObject* Of(Interface* self) {
        static_assert(std::is_standard_layout_v<CountedObject>, "the interface must be the first thing");
        return reinterpret_cast<CountedObject*>(self);
    }

    Interface* Get() { return &iface_; }
    ObjectCore& Core() { return core_; }
    const ObjectCore& Core() const { return core_; }

    uint32_t AddRef(Holder holder = Holder::kApplet) { return core_.AddRef(holder); }
    // The count after the release. A refused one (the holder had no
    // reference left) returns the count unchanged and frees nothing.
    uint32_t Release(Holder holder = Holder::kApplet) {
        if (!core_.Drop(holder)) return core_.References();
        const uint32_t left = core_.References();
        if (left == 0) atZero_(this);
        return left;
    }
    uint32_t HostAddRef() { return AddRef(Holder::kHost); }
    uint32_t HostRelease() { return Release(Holder::kHost); }

    // The base entries of the interface's table: the applet's references.
    static uint32_t AddRefEntry(Interface* self) {
        AppletThread::Check("AddRef");
        return Of(self)->AddRef();
    }
    static uint32_t ReleaseEntry(Interface* self) {
        AppletThread::Check("Release");
        return Of(self)->Release();
    }
    // A QueryInterface that answers `id` with the object itself, referenced.
    template <uint32_t kId>
    static int32_t QuerySelf(Interface* self, uint32_t id, void** out) {
        AppletThread::Check("QueryInterface");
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

// hsim's own hold on an object it made (every interface handed out is a
// CountedObject); never for a pointer from the applet not yet found in the
// registry.
template <class Interface>
uint32_t HostAddRef(Interface* self) {
    return CountedObject<Interface>::Of(self)->HostAddRef();
}
template <class Interface>
uint32_t HostRelease(Interface* self) {
    return CountedObject<Interface>::Of(self)->HostRelease();
}
template <class Interface>
ObjectCore& CoreOf(Interface* self) {
    return CountedObject<Interface>::Of(self)->Core();
}

}  // namespace hsim
