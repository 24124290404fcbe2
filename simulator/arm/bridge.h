// One loaded ARM module's side of the bridge: its emulated core and image,
// the pages the applet sees (the thunks, the objects area, the stack, the
// heap's window), the 32-bit mirrors of the host's objects, and the calls
// into the applet's code with the crash report of one that does not return.
// The thunks (platform_thunks.cpp, utility_thunks.cpp, runtime_*.cpp) cross
// through it; the loader (arm_module.cpp) builds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arm/arm_cpu.h"
#include "arm/arm_elf.h"
#include "arm/arm_layout.h"
#include "arm/arm_module.h"
#include "arm/bridge_extents.h"
#include "gfx/layers/gl_extensions.h"
#include "objects/object.h"
#include "platform/platform.h"

namespace hsim::arm {

class Bridge;
// A host function the applet calls: its arguments and result are in the
// bridge's core.
using Thunk = void (*)(Bridge&);

std::string Hex(uint32_t value);

// The operations of the applet's own objects, by their place in the
// header's tables.
enum class ModuleSlot : uint32_t { kAddRef, kRelease, kCreateInstance, kFreeResources };
enum class AppletSlot : uint32_t { kAddRef, kRelease, kHandleEvent };
static_assert(offsetof(ModuleOps, CreateInstance) == 2 * sizeof(void*) &&
                  offsetof(ModuleOps, FreeResources) == 3 * sizeof(void*),
              "module slots: the header's order");
static_assert(offsetof(AppletOps, HandleEvent) == 2 * sizeof(void*), "applet slots: the header's order");

class Bridge {
public:
    Bridge() = default;
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // ---- building (the loader) -------------------------------------------

    // False with `error` set when the pages or the core cannot be had.
    bool Start(std::string* error);
    // An entry of a table; a named one is what eglGetProcAddress gives for
    // its name.
    struct Entry {
        Thunk thunk;
        const char* name = nullptr;
    };
    // Kind `kind`'s table, each entry a thunk of its own.
    void AddTable(ObjectKind kind, const std::vector<Entry>& entries);
    void AddUtilityTable(const std::vector<Thunk>& entries);
    // A GL extension function eglGetProcAddress may hand out.
    void AddExtension(const char* name, Thunk thunk);
    // A function of the C runtime the module may import.
    void AddRuntime(const char* name, Thunk thunk);
    // Loads the module's image (at `imageHostAt` in host memory when it is
    // free) and maps it beside the pages; false with `error` set.
    bool Finish(const std::vector<char>& bytes, uintptr_t imageHostAt, int entrySlot, std::string* error);

    // ---- memory ----------------------------------------------------------

    // The host bytes of [address, address + bytes) when they lie in one
    // mapped region, else null.
    uint8_t* Host(Address address, uint32_t bytes = 1) const;
    // The applet's address of host bytes in its space, or 0.
    Address ArmOf(const void* host) const;
    uint32_t Word(Address at) const;
    void SetWord(Address at, uint32_t value);
    // A NUL-terminated string of the applet's, checked to end in the region
    // it starts in.
    const char* String(Address at, const char* what);
    // Likewise of 16-bit units; the fault says "`what` at 0x... runs outside
    // the applet's memory".
    const uint16_t* WideString(Address at, std::string_view what);
    // An EGL attribute list, checked to its EGL_NONE.
    bool AttribList(Address at, std::string_view what);
    // Whether [at, at + bytes) lies in one region of the applet's memory;
    // false after a fault naming `what` (and the client array `array` a
    // draw reads) when it does not.
    bool Extent(Address at, uint64_t bytes, std::string_view what, const char* array = nullptr);
    // `text` copied once into the objects area.
    Address Intern(const char* text);
    uint32_t HeapBytes() const { return heapBytes_; }

    // A pointer argument: the host address of the applet's bytes.
    template <typename T>
    T Pointer(Address at, const char* what) {
        if (at == 0) return nullptr;
        if (uint8_t* p = Host(at)) return reinterpret_cast<T>(p);
        Fault(std::string(what) + ": the pointer " + Hex(at) + " is outside the applet's memory");
        return nullptr;
    }
    // A GL call's pointer argument. One outside the applet's memory goes on
    // as the applet's own address where the checking GL would refuse it, so
    // the call is skipped and told as a native applet's bad pointer is; any
    // other is a crash.
    template <typename T>
    T GLPointer(Address at) {
        if (at == 0) return nullptr;
        if (uint8_t* p = Host(at)) return reinterpret_cast<T>(p);
        const auto* raw = reinterpret_cast<const void*>(static_cast<uintptr_t>(at));
        if (glPointerChecked_ && CheckingGLRefuses(raw)) return reinterpret_cast<T>(const_cast<void*>(raw));
        return Pointer<T>(at, "a platform call");
    }
    // Whether the GL call crossing now is one whose pointer the checking GL
    // checks.
    void SetGLPointerChecked(bool checked) { glPointerChecked_ = checked; }
    // The GL state the extents of GL calls depend on.
    GLClientState& GLState() { return glState_; }

    // ---- objects ---------------------------------------------------------

    // The applet's address of the host object `host` of kind `kind`.
    Address MirrorOf(void* host, ObjectKind kind);
    // The host object the applet's `at` mirrors; null (a fault) when it is
    // none of kind `kind`.
    void* HostObject(Address at, ObjectKind kind);
    // The host object `at` mirrors, of any kind; null when it is none.
    void* Mirrored(Address at) const;
    // A view's pixels live in host memory; the applet draws into its copy.
    void ViewsToHost();
    void ViewsToArm();
    const GLInterfaceOps* GLOps() const { return glOps_; }
    const EGLInterfaceOps* EGLOps() const { return eglOps_; }
    // The thunk of a GL or EGL table entry by name; 0 for none.
    Address TableThunk(const char* name) const;
    // The extension functions eglGetProcAddress has handed out, and the
    // applet's address of the thunk of each (0 for none).
    GLExtensionOps& Extensions() { return extensionOps_; }
    Address ExtensionThunk(const char* name) const;

    // ---- calls -----------------------------------------------------------

    Cpu& Core() { return *cpu_; }
    const Cpu& Core() const { return *cpu_; }
    // The bridge whose call runs on this thread.
    static Bridge& Running() { return *running_; }
    // A fault a thunk found: the call stops and reports it.
    void Fault(const std::string& what);
    bool Faulted() const { return thunkFault_.has_value(); }
    // Which of the host's entry and timer functions are this module's.
    int EntrySlot() const { return entrySlot_; }

    // Runs `entry` with `args`; r0, or 0 (after the crash is told) when it
    // did not return. `what` names a function pointer the applet handed
    // the host ("the applet's timer callback"), for the report of one that
    // is not code.
    uint32_t Run(Address entry, const std::vector<uint32_t>& args, const char* what = nullptr);
    // Whether `at` is the module's code (or a platform function's thunk):
    // not its data, nor anything else.
    bool IsCode(Address at) const;
    // The module's AEEMod_Load, its initialisers first.
    int32_t Load(Shell* shell, Module** out);
    // "pc 0x10234 (Name+0x1a)".
    std::string Describe(uint32_t pc) const;
    void OnCrash(std::function<void(const ArmCrash&)> handler) { onCrash_ = std::move(handler); }
    // Its code cannot be trusted again: no finaliser runs.
    void KeepLoaded() { keep_ = true; }
    bool Kept() const { return keep_; }

    // Host memory of the module's image, its stack and its objects; and of
    // its writable data.
    std::vector<ArmModule::HostRange> HostRanges() const;
    std::vector<ArmModule::HostRange> WritableHostRanges() const;
    uintptr_t HostBase() const { return reinterpret_cast<uintptr_t>(image_->Host()); }

private:
    struct Mirror {
        void* host;
        ObjectKind kind;
        Address pixels = 0;  // a view's copy of its pixels
    };
    struct ModuleProxy {
        const ModuleOps* ops;
        Bridge* bridge;
        Address arm;
    };
    struct AppletProxy {
        const AppletOps* ops;
        Bridge* bridge;
        Address arm;
    };
    static const ModuleOps kModuleOps;
    static const AppletOps kAppletOps;
    static uint32_t ModAddRef(Module* self);
    static uint32_t ModRelease(Module* self);
    static int32_t ModCreateInstance(Module* self, Shell* shell, uint32_t classId, Applet** out);
    static void ModFreeResources(Module* self);
    static uint32_t AppAddRef(Applet* self);
    static uint32_t AppRelease(Applet* self);
    static bool8 AppHandleEvent(Applet* self, uint32_t code, uint32_t param1, uint32_t param2);

    Address Place(uint32_t bytes, uint32_t align = 8);
    Address AddThunk(Thunk thunk);
    // Whether the checking GL refuses `raw` as none of the applet's memory.
    static bool CheckingGLRefuses(const void* raw);
    void CopyView(Address at, bool toHost);
    // The view mirror `at`'s record and its pixels' copy; false when the
    // objects' memory is full.
    bool MirrorView(Address at);
    void MapHeap();
    std::vector<std::string> Dump(uint32_t pc, uint32_t blockEnd) const;
    // Calls operation `slot` of the applet object `self`'s table.
    uint32_t CallOp(Address self, uint32_t slot, const char* what, std::vector<uint32_t> args);
    Module* ModuleFor(Address arm);
    Applet* AppletFor(Address arm);

    static Bridge* running_;

    std::unique_ptr<Cpu> cpu_;
    std::unique_ptr<ElfImage> image_;
    HostPages thunks_{kThunkBytes};
    HostPages objects_{kObjectsBytes};
    HostPages stack_{kStackBytes};
    std::vector<Thunk> slots_;                // by slot; 0 is the sentinel
    std::map<std::string, uint32_t> runtime_;  // import name -> thunk address
    std::map<std::string, uint32_t> glNames_;  // GL/EGL name -> thunk address
    std::function<void(const ArmCrash&)> onCrash_;
    bool keep_ = false;
    bool initialised_ = false;

    // Memory handed out in the objects area, never given back (objects
    // are few and their mirrors are reused).
    uint32_t objectsTop_ = 0;
    Address tables_[kObjectKindCount] = {};
    Address utility_ = 0;
    Address scratch_ = 0;  // the word an entry writes its object to

    // The heap: the allocator's arena, seen at kHeapBase.
    uint8_t* heapHost_ = nullptr;
    uint32_t heapBytes_ = 0;

    std::unordered_map<const void*, Address> mirrorOf_;
    std::unordered_map<Address, Mirror> mirrors_;
    // The copies of views' pixels, by the host's pixels they copy.
    struct ViewCopy {
        Address buffer = 0;
        uint32_t bytes = 0;
    };
    std::unordered_map<const uint8_t*, ViewCopy> viewCopies_;
    std::map<std::string, Address> strings_;
    const GLInterfaceOps* glOps_ = nullptr;
    const EGLInterfaceOps* eglOps_ = nullptr;
    GLExtensionOps extensionOps_;
    std::map<std::string, Address> extensionThunks_;

    int entrySlot_ = -1;
    std::map<Address, std::unique_ptr<ModuleProxy>> modules_;
    std::map<Address, std::unique_ptr<AppletProxy>> applets_;

    std::optional<std::string> thunkFault_;
    bool glPointerChecked_ = false;
    GLClientState glState_;
};

}  // namespace hsim::arm
