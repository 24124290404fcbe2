/*
 * Runs a 32-bit ARM module in an emulated CPU and carries calls across between it and the host.
 * Applet calls land on thunk addresses: the CPU hands the slot number to a thunk, which reads
 * registers and stack, turns applet addresses and mirror objects into host ones, calls the host
 * function and sets the result. Host calls go the other way, through proxy objects whose
 * operations end in Bridge::Run. A thunk that finds a bad argument records a fault and stops the
 * CPU, and Run reports it. ArmModule::Load must fill the slots before it loads the image, whose
 * imports resolve to thunk addresses.
 */
#include "arm/arm_module.h"

#include <cxxabi.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "arm/arm_cpu.h"
#include "arm/arm_elf.h"
#include "arm/arm_layout.h"
#include "common/log.h"
#include "gfx/layers/gl_check.h"
#include "gfx/layers/gl_extensions.h"
#include "gfx/layers/gl_functions.h"
#include "objects/debug_format.h"
#include "objects/object.h"
#include "objects/utility_table.h"
#include "objects/wide_format.h"

namespace hsim::arm {

// The value indexes Bridge::tables, so a new kind needs a longer array there, an addTable call in
// ArmModule::Load and a branch in KindOf.
enum class Kind : uint8_t { kShell, kDisplay, kBitmap, kView, kGL, kEGL };

// How a thunk's arguments and result cross: the GL's pointers are the
// applet's data; EGL's untyped pointers are handles (or the display and
// view objects as native types); the objects' typed pointers are objects.
enum class Mode { kGL, kEGL, kObject, kRuntime };

// Declared early because a Thunk takes a Bridge and the Bridge holds a list of Thunks.
class Bridge;
using Thunk = void (*)(Bridge&);

namespace {

// The C library functions get plain values and no Bridge, so they find it here through Running().
// Run saves the outer value and puts it back, which keeps nested calls into applets right.
Bridge* gRunning = nullptr;  // the bridge whose call runs on this thread

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The offset after the last '+' is cut off before demangling and put back after it, since the
// demangler takes a bare symbol: "_Z3foov+0x10" becomes "foo()+0x10". A name that does not
// demangle stays as it is. The demangler allocates its result with malloc, hence the free.
std::string Demangle(const std::string& symbol) {
    const size_t plus = symbol.rfind('+');
    const std::string name = symbol.substr(0, plus);
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string text = status == 0 && plain ? plain : name;
    std::free(plain);
    return text + (plus == std::string::npos ? "" : symbol.substr(plus));
}

// Pointer types that cross as mirror objects in Mode::kObject: Args::Next looks them up and
// SetResult makes a mirror for them. A type added here needs its own branch in KindOf.
template <typename T>
constexpr bool kIsObjectPointer =
    std::is_same_v<T, Shell*> || std::is_same_v<T, Display*> || std::is_same_v<T, Bitmap*> ||
    std::is_same_v<T, DibView*> || std::is_same_v<T, GLInterface*> || std::is_same_v<T, EGLInterface*>;

// Anything unknown falls through to kEGL, so ask only for types that kIsObjectPointer accepts, as
// both callers do.
template <typename T>
constexpr Kind KindOf() {
    if constexpr (std::is_same_v<T, Shell*>) return Kind::kShell;
    else if constexpr (std::is_same_v<T, Display*>) return Kind::kDisplay;
    else if constexpr (std::is_same_v<T, Bitmap*>) return Kind::kBitmap;
    else if constexpr (std::is_same_v<T, DibView*>) return Kind::kView;
    else if constexpr (std::is_same_v<T, GLInterface*>) return Kind::kGL;
    else return Kind::kEGL;
}

}  // namespace

// Holds one loaded module's CPU, memory, thunks and object mappings. The CPU's thunk handler, the
// proxies and gEntryBridges keep its plain address, so it must stay at one place on the heap;
// moving the unique_ptr that owns it is fine.
class Bridge {
public:
    std::unique_ptr<Cpu> cpu;
    std::unique_ptr<ElfImage> image;
    HostPages thunks{kThunkBytes};
    HostPages objects{kObjectsBytes};
    HostPages stack{kStackBytes};
    std::vector<Thunk> slots;  // by slot; 0 is the sentinel
    std::map<std::string, uint32_t> runtime;  // import name -> thunk address
    // Used by eglGetProcAddress, which must give the applet a thunk address and not the host's
    // function pointer.
    std::map<std::string, uint32_t> glNames;  // GL/EGL name -> thunk address
    std::function<void(const ArmCrash&)> onCrash;
    // Set by KeepLoaded. The destructor then runs no finalisers, and ~ArmModule puts the bridge
    // aside instead of destroying it.
    bool keep = false;
    // Makes the module's initialisers run once however often its entry is called, and tells the
    // destructor whether finalisers are due.
    bool initialised = false;

    // Memory handed out in the objects area, never given back (objects
    // are few and their mirrors are reused).
    uint32_t objectsTop = 0;
    // Applet addresses of the tables, indexed by Kind. MirrorOf writes the matching one into the
    // first word of each new mirror.
    Address tables[6] = {};
    Address utility = 0;
    Address scratch = 0;  // the word an entry writes its object to

    // The heap: the allocator's arena, seen at kHeapBase.
    uint8_t* heapHost = nullptr;
    // Zero until MapHeap succeeds, so before that no address or host pointer counts as lying in
    // the heap.
    uint32_t heapBytes = 0;

    // Ties a host object to the small 32-bit object that stands for it in the objects area.
    struct Mirror {
        void* host;
        Kind kind;
        Address pixels = 0;  // a view's copy of its pixels
    };
    // Two directions of one mapping: host object to applet address here, applet address to host
    // object in mirrors. MirrorOf updates both together. When a host address comes back as another
    // kind, this entry moves to the new mirror while the old one stays in mirrors.
    std::unordered_map<const void*, Address> mirrorOf;
    std::unordered_map<Address, Mirror> mirrors;
    // Texts already copied into the objects area. See Intern.
    std::map<std::string, Address> strings;
    // Taken from the latest GL object mirrored. GL functions get no object argument, so GLThunk
    // has nowhere else to find the host's table; eglOps serves EGLThunk the same way.
    const GLInterfaceOps* glOps = nullptr;
    const EGLInterfaceOps* eglOps = nullptr;
    // The extension functions eglGetProcAddress has handed out, and the
    // applet's address of each.
    GLExtensionOps extensionOps;
    std::map<std::string, Address> extensionThunks;

    int entrySlot = -1;  // which of the host functions are its own

    // What the host holds as a Module. The table pointer must stay first, because host code
    // reaches the operations through the object's first word; the other two fields say which
    // applet object to call, and in which bridge.
    struct ModuleProxy {
        const ModuleOps* ops;
        Bridge* bridge;
        Address arm;
    };
    // The same arrangement for an Applet, with the table pointer first.
    struct AppletProxy {
        const AppletOps* ops;
        Bridge* bridge;
        Address arm;
    };
    // Keyed by applet address, so the same applet object gives the same host pointer each time.
    // Entries are not erased on Release; they live as long as the bridge.
    std::map<Address, std::unique_ptr<ModuleProxy>> modules;
    std::map<Address, std::unique_ptr<AppletProxy>> applets;

    // A fault a thunk found: the call stops and reports it.
    std::optional<std::string> thunkFault;
    // The GL call crossing now is one whose pointer the checking GL checks.
    bool glPointerChecked = false;

    // ---- memory ----------------------------------------------------------

    Address Place(uint32_t bytes, uint32_t align = 8) {
        // Rounds the top up to the alignment and hands out from there: with the top at 13 and an
        // alignment of 8 the block starts at offset 16. A full area gives 0, an address in no
        // region, so a later SetWord there writes nothing.
        objectsTop = (objectsTop + align - 1) / align * align;
        if (objectsTop + bytes > kObjectsBytes) return 0;
        const Address at = kObjectsBase + objectsTop;
        objectsTop += bytes;
        return at;
    }

    // The host bytes of [address, address + bytes) when they lie in one
    // mapped region, else null.
    uint8_t* Host(Address address, uint32_t bytes = 1) const {
        // Compares lengths by subtraction, so a range close to the end of the 32-bit space cannot
        // wrap round and pass. With a region of 0x100 bytes, an offset of 0xf0 and 0x20 bytes
        // wanted, 0x20 is more than the 0x10 left and the answer is null. The thunk page is not
        // among the regions, so a pointer into it counts as outside.
        auto in = [&](Address base, uint32_t size, uint8_t* host) -> uint8_t* {
            if (address >= base && address - base < size && bytes <= size - (address - base))
                return host + (address - base);
            return nullptr;
        };
        if (image)
            if (uint8_t* p = in(image->Base(), static_cast<uint32_t>(image->Size()), image->Host())) return p;
        if (uint8_t* p = in(kHeapBase, heapBytes, heapHost)) return p;
        if (uint8_t* p = in(kStackBase, kStackBytes, stack.data())) return p;
        if (uint8_t* p = in(kObjectsBase, kObjectsBytes, objects.data())) return p;
        return nullptr;
    }

    // The applet's address of host bytes in its space, or 0.
    Address ArmOf(const void* host) const {
        // The reverse of Host for a single byte. No region starts at address 0, so 0 can mean "not
        // in the applet's space".
        const auto* p = static_cast<const uint8_t*>(host);
        auto in = [&](Address base, size_t size, const uint8_t* start) -> Address {
            return p >= start && p < start + size ? base + static_cast<Address>(p - start) : 0;
        };
        if (!p) return 0;
        if (Address a = in(kHeapBase, heapBytes, heapHost)) return a;
        if (image)
            if (Address a = in(image->Base(), image->Size(), image->Host())) return a;
        if (Address a = in(kStackBase, kStackBytes, stack.data())) return a;
        return in(kObjectsBase, kObjectsBytes, objects.data());
    }

    // An address outside the regions reads as 0. CallOp relies on this: a bad object or table then
    // looks like a missing operation and is reported as such.
    uint32_t Word(Address at) {
        uint32_t value = 0;
        if (const uint8_t* p = Host(at, 4)) std::memcpy(&value, p, 4);
        return value;
    }
    // Writes nothing when the address is outside the regions. Thunks that must report a bad result
    // pointer check it with Host before they come here.
    void SetWord(Address at, uint32_t value) {
        if (uint8_t* p = Host(at, 4)) std::memcpy(p, &value, 4);
    }

    // Keeps the first fault, as later ones tend to follow from it. Stopping the CPU does not leave
    // the thunk: host code runs on after this call, so callers must return or test thunkFault
    // before they use what they were given.
    void Fault(const std::string& what) {
        if (!thunkFault) thunkFault = what;
        cpu->Stop();
    }

    // A pointer argument: the host address of the applet's bytes.
    template <typename T>
    T Pointer(Address at, const char* what) {
        // Null crosses as null. The null given after a fault means something else, and only
        // thunkFault tells the two apart.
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
        if (glPointerChecked && !GLCheck::Process().InMemory(raw, 1))
            return reinterpret_cast<T>(const_cast<void*>(raw));
        return Pointer<T>(at, "a platform call");
    }

    // A NUL-terminated string of the applet's, checked to end in its memory.
    const char* String(Address at, const char* what) {
        // Goes through Host for each byte, so a string without an end stops at the edge of the
        // mapped memory and becomes a fault, not a host crash. A null address gives null and no
        // fault.
        if (at == 0) return nullptr;
        for (Address a = at;; ++a) {
            const uint8_t* p = Host(a);
            if (!p) {
                Fault(std::string(what) + ": the string at " + Hex(at) + " runs outside the applet's memory");
                return nullptr;
            }
            if (*p == 0) return reinterpret_cast<const char*>(Host(at));
        }
    }

    // Gives an equal text the same address each time, so a string the applet asks for repeatedly
    // takes room once and its pointer stays good. The length counts the NUL: "abc" takes 4 bytes.
    // With the area full the result is 0, and that is remembered too.
    Address Intern(const char* text) {
        if (!text) return 0;
        auto it = strings.find(text);
        if (it != strings.end()) return it->second;
        const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
        const Address at = Place(n, 1);
        if (at) std::memcpy(Host(at, n), text, n);
        strings.emplace(text, at);
        return at;
    }

    // ---- objects ---------------------------------------------------------

    Address MirrorOf(void* host, Kind kind) {
        // A host object keeps its mirror across calls, so the applet sees one address for it. A
        // view found again has its pixels copied afresh, as the host may have drawn since. If the
        // address is known under another kind, a new mirror is made.
        if (!host) return 0;
        if (auto it = mirrorOf.find(host); it != mirrorOf.end()) {
            Mirror& m = mirrors[it->second];
            if (m.kind == kind) {
                if (kind == Kind::kView) ViewToArm(it->second);
                return it->second;
            }
        }
        const Address at = Place(kind == Kind::kView ? sizeof(DibView32) : sizeof(Object32));
        if (!at) return 0;
        SetWord(at, tables[static_cast<int>(kind)]);
        Mirror mirror{host, kind};
        // Remembers the host's table for the thunks that get no object to find it by.
        if (kind == Kind::kGL) glOps = static_cast<GLInterface*>(host)->ops;
        if (kind == Kind::kEGL) eglOps = static_cast<EGLInterface*>(host)->ops;
        if (kind == Kind::kView) {
            const auto* view = static_cast<const DibView*>(host);
            // The pitch is negative for a bottom-up view, so its size gives the bytes per row. Row
            // 0 then lies last in the buffer: with a pitch of -8 and a height of 3 the pixel
            // address is buffer + 16, and row 2, at 2 * -8 from it, is the start of the buffer.
            const uint32_t rowBytes = static_cast<uint32_t>(std::abs(view->pitch));
            const Address buffer = Place(rowBytes * view->height, 8);
            DibView32 v{};
            v.ops = tables[static_cast<int>(Kind::kView)];
            v.pixels = view->pitch < 0 ? buffer + rowBytes * (view->height - 1u) : buffer;
            v.width = view->width;
            v.height = view->height;
            v.pitch = view->pitch;
            v.depth = view->depth;
            std::memcpy(Host(at, sizeof v), &v, sizeof v);
            mirror.pixels = v.pixels;
        }
        // Both maps must be filled before ViewToArm runs, since CopyView finds the view and its
        // pixel address through mirrors.
        mirrors[at] = mirror;
        mirrorOf[host] = at;
        if (kind == Kind::kView) ViewToArm(at);
        return at;
    }

    // Accepts just the addresses MirrorOf gave out, and only under the kind they were given as. A
    // null object is in no mirror either, so it is a fault too. Callers must stop when this
    // returns null.
    void* HostObject(Address at, Kind kind) {
        auto it = mirrors.find(at);
        if (it == mirrors.end() || it->second.kind != kind) {
            Fault("the object " + Hex(at) + " is not one the platform gave the applet");
            return nullptr;
        }
        return it->second.host;
    }

    // A view's pixels live in host memory; the applet draws into its copy.
    void CopyView(Address at, bool toHost) {
        const Mirror& m = mirrors[at];
        // A view the applet has released is gone; its copy stays unused.
        if (!ObjectRegistry::Process().Lists(m.host, ObjectKind::kView)) return;
        const auto* view = static_cast<const DibView*>(m.host);
        if (!view->pixels || view->pitch == 0) return;
        // The bytes of a row that hold pixels, which may be fewer than the pitch: 240 pixels of 16
        // bits are 480 bytes. Padding between rows is not copied.
        const uint32_t row = static_cast<uint32_t>(view->width) * view->depth / 8;
        for (uint32_t y = 0; y < view->height; ++y) {
            uint8_t* host = view->pixels + static_cast<ptrdiff_t>(y) * view->pitch;
            // The offset is worked out signed and then added modulo 2^32, so a negative pitch
            // steps downwards: y = 2 with a pitch of -8 adds 0xfffffff0, which is 16 less. A row
            // outside the applet's memory ends the copy.
            uint8_t* arm = Host(m.pixels + static_cast<Address>(static_cast<int32_t>(y) * view->pitch), row);
            if (!arm) return;
            if (toHost) std::memcpy(host, arm, row);
            else std::memcpy(arm, host, row);
        }
    }
    void ViewToArm(Address at) { CopyView(at, false); }
    // Brings the applet's drawing to the host. It has to run before a host call that reads view
    // pixels, as DisplayUpdate does.
    void ViewsToHost() {
        for (auto& [at, m] : mirrors)
            if (m.kind == Kind::kView) CopyView(at, true);
    }
    // Refreshes the applet's copies after a host call that may have changed the pixels. Anything
    // the applet drew and that was not sent with ViewsToHost first is overwritten.
    void ViewsToArm() {
        for (auto& [at, m] : mirrors)
            if (m.kind == Kind::kView) CopyView(at, false);
    }

    // ---- calls into the applet ------------------------------------------

    // Runs `entry` with `args`; r0, or 0 (after the crash is told) when it
    // did not return.
    uint32_t Run(Address entry, const std::vector<uint32_t>& args) {
        // Calls nest: the applet may call a host function that calls an applet again. The outer
        // bridge is kept here and put back as soon as the CPU comes back, before any crash is
        // told.
        Bridge* outer = gRunning;
        gRunning = this;
        uint32_t result = 0;
        thunkFault.reset();
        const CpuStop stop = cpu->Call(entry, args, &result);
        gRunning = outer;
        // A recorded thunk fault makes the call a failure even if the CPU says it returned, since
        // the thunk did not do its work.
        if (stop.returned && !thunkFault) return result;
        ArmCrash crash;
        if (thunkFault) {
            crash.what = *thunkFault;
            // The thunk's caller is where the applet went wrong.
            const uint32_t lr = cpu->Reg(14);
            // Bit 0 of a return address marks Thumb code and is no part of the address, so it is
            // cleared before the symbol lookup.
            crash.at = Describe(lr & ~1u) + " (the call's return address)";
            crash.detail = Dump(stop.pc, 0);
        } else {
            crash.what = stop.memoryFault ? "an access to unmapped memory at " + Hex(stop.faultAddress)
                                          : std::string(stop.why);
            crash.at = Describe(stop.pc);
            // An exact stop names the faulting instruction. Otherwise the whole block is shown,
            // and the text gives its end when it holds more than one halfword.
            if (stop.exact) {
                crash.detail = Dump(stop.pc, 0);
            } else {
                // No one instruction of the block alone makes the fault:
                // it is placed in the block.
                if (stop.blockEnd > stop.pc + 2)
                    crash.at += " or in the instructions after it up to " + Hex(stop.blockEnd);
                crash.detail = Dump(stop.pc, stop.blockEnd);
            }
        }
        // The handler gets the full crash with its dump; the log line after it carries only the
        // short form. With no handler set, the log line is all there is.
        if (onCrash) onCrash(crash);
        Log::Get().Line("hsim: the applet's ARM code did not return: " + crash.what + ", at " + crash.at);
        return 0;
    }

    // Names the module's symbol when there is one. Addresses in the thunk page have none, so they
    // are told as platform functions.
    std::string Describe(uint32_t pc) const {
        std::string text = "pc " + Hex(pc);
        if (const std::string symbol = image->SymbolAt(pc); !symbol.empty()) text += " (" + Demangle(symbol) + ")";
        else if (pc >= kThunkBase && pc < kThunkBase + kThunkBytes) text += " (a platform function)";
        return text;
    }

    // Builds the crash lines: the instructions at pc, four rows of registers, the status register
    // and, when lr lies in a known symbol, the caller. A blockEnd of 0 asks for the one
    // instruction at pc.
    std::vector<std::string> Dump(uint32_t pc, uint32_t blockEnd) const {
        std::vector<std::string> lines;
        // Bit 5 of the CPSR is the Thumb state flag, which decides how the bytes at pc are to be
        // read.
        const bool thumb = cpu->Cpsr() & (1u << 5);
        uint8_t bytes[4] = {};
        // The first test also keeps the subtraction from wrapping when blockEnd is 0. A block from
        // 0x10000 to 0x10010 prints as 8 halfwords; one longer than 64 bytes falls back to the
        // instruction at pc, to keep the line short.
        if (blockEnd > pc + 4 && blockEnd - pc <= 64) {
            // The whole block the fault lies in, halfword by halfword.
            std::vector<uint8_t> block(blockEnd - pc);
            if (cpu->Read(pc, block.data(), block.size())) {
                std::string text = thumb ? "hsim:   instructions (Thumb)" : "hsim:   instructions (ARM)";
                for (size_t i = 0; i + 1 < block.size(); i += 2) {
                    char h[8];
                    std::snprintf(h, sizeof h, " %04x", static_cast<unsigned>(block[i] | block[i + 1] << 8));
                    text += h;
                }
                lines.push_back(text);
            }
        } else if (cpu->Read(pc, bytes, 4)) {
            char text[64];
            const uint16_t first = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
            // A Thumb instruction is 32 bits long when the top five bits of its first halfword are
            // 0x1d or more. 0x4770 gives 8, so it prints as one halfword; 0xf000 gives 0x1e and
            // prints as two.
            if (thumb && (first >> 11) < 0x1d)
                std::snprintf(text, sizeof text, "hsim:   instruction %04x (Thumb)", first);
            else if (thumb)
                std::snprintf(text, sizeof text, "hsim:   instruction %04x %04x (Thumb-2)", first,
                              static_cast<unsigned>(bytes[2] | bytes[3] << 8));
            else
                std::snprintf(text, sizeof text, "hsim:   instruction %08x (ARM)",
                              static_cast<unsigned>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24));
            lines.push_back(text);
        }
        static const char* const kNames[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                               "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
        for (int row = 0; row < 4; ++row) {
            std::string line = "hsim:  ";
            for (int i = row * 4; i < row * 4 + 4; ++i) {
                char text[32];
                std::snprintf(text, sizeof text, " %-3s %08x", kNames[i], cpu->Reg(i));
                line += text;
            }
            lines.push_back(line);
        }
        char cpsr[32];
        std::snprintf(cpsr, sizeof cpsr, "hsim:   cpsr %08x", cpu->Cpsr());
        lines.push_back(cpsr);
        if (const std::string lrSymbol = image->SymbolAt(cpu->Reg(14) & ~1u); !lrSymbol.empty())
            lines.push_back("hsim:   called from " + Demangle(lrSymbol));
        return lines;
    }

    // Calls slot `slot` of the applet object `self`'s table.
    uint32_t CallOp(Address self, uint32_t slot, std::vector<uint32_t> args) {
        // Follows the applet's object as ARM code would: its first word is the table, and entry
        // `slot` lies 4 * slot bytes in, so slot 2 is at table + 8. The object itself goes in
        // front of the arguments and lands in r0. A missing table or entry is reported as a crash
        // and nothing runs.
        const Address table = Word(self);
        const Address fn = table ? Word(table + slot * 4) : 0;
        args.insert(args.begin(), self);
        if (!fn) {
            ArmCrash crash{"the applet's object " + Hex(self) + " has no operation " + std::to_string(slot),
                           Describe(cpu->Reg(15)), {}};
            if (onCrash) onCrash(crash);
            return 0;
        }
        return Run(fn, args);
    }

    // Makes the proxy on first sight of the address and gives the same one after that. A null
    // applet object stays null, so the host sees that the applet made none.
    Module* ModuleFor(Address arm) {
        if (!arm) return nullptr;
        auto& p = modules[arm];
        if (!p) p = std::make_unique<ModuleProxy>(ModuleProxy{&kModuleOps, this, arm});
        return reinterpret_cast<Module*>(p.get());
    }
    Applet* AppletFor(Address arm) {
        if (!arm) return nullptr;
        auto& p = applets[arm];
        if (!p) p = std::make_unique<AppletProxy>(AppletProxy{&kAppletOps, this, arm});
        return reinterpret_cast<Applet*>(p.get());
    }

    static const ModuleOps kModuleOps;
    static const AppletOps kAppletOps;

    int32_t Load(Shell* shell, Module** out) {
        *out = nullptr;
        // Must come before the initialisers, which may already allocate. It waits until now, and
        // not ArmModule::Load, because the arena comes from the current platform services.
        MapHeap();
        if (!initialised) {
            initialised = true;
            for (Address init : image->Initialisers()) {
                Run(init, {});
                if (thunkFault) return -1;
            }
        }
        const Address entry = image->Export(PF_MODULE_ENTRY);
        // Cleared first, so an entry that fails or crashes before writing leaves 0 and the host
        // gets a null module. The export was checked to exist when the image was loaded.
        SetWord(scratch, 0);
        const auto result = static_cast<int32_t>(Run(entry, {MirrorOf(shell, Kind::kShell), utility, scratch}));
        *out = ModuleFor(Word(scratch));
        return result;
    }

    void MapHeap() {
        // Does nothing once the heap is mapped. When there are no services or no arena yet, the
        // heap stays unmapped and the next Load tries again; until then UtilAlloc gives the applet
        // null.
        if (heapHost) return;
        PlatformServices* services = CurrentServices();
        if (!services) return;
        const Arena& arena = services->allocator.Memory();
        if (arena.Base() == 0) return;
        // Cut to what the applet's window holds and rounded down to whole 4096-byte pages: an
        // arena of 300 MiB is mapped for its first 256 MiB. UtilAlloc refuses blocks beyond that.
        const size_t bytes = std::min<size_t>(arena.Reserve(), kHeapWindow) / 4096 * 4096;
        // The host base and size are set only after the mapping succeeds, so Host never gives out
        // heap addresses that the CPU itself cannot reach.
        if (!cpu->Map(kHeapBase, reinterpret_cast<void*>(arena.Base()), bytes, false, nullptr)) return;
        heapHost = reinterpret_cast<uint8_t*>(arena.Base());
        heapBytes = static_cast<uint32_t>(bytes);
    }

    // Finalisers are ARM code and need the CPU, image and stack, which are still alive while this
    // body runs. A bridge whose load failed was never initialised and skips them, so the image may
    // be null there.
    ~Bridge() {
        if (keep || !initialised) return;
        for (Address fini : image->Finalisers()) Run(fini, {});
    }
};

namespace {

// The number given to CallOp in these proxy functions is the operation's place in the module's own
// 32-bit table, so it must follow the order of ModuleOps, or of AppletOps further down.
uint32_t ModAddRef(Module* self) {
    auto* p = reinterpret_cast<Bridge::ModuleProxy*>(self);
    return p->bridge->CallOp(p->arm, 0, {});
}
uint32_t ModRelease(Module* self) {
    auto* p = reinterpret_cast<Bridge::ModuleProxy*>(self);
    return p->bridge->CallOp(p->arm, 1, {});
}
// The applet cannot write a host pointer, so it writes its 32-bit object address to the scratch
// word, and the host gets a proxy for it. The word is cleared first: a failed call then yields a
// null applet and not the object of an earlier call.
int32_t ModCreateInstance(Module* self, Shell* shell, uint32_t classId, Applet** out) {
    auto* p = reinterpret_cast<Bridge::ModuleProxy*>(self);
    Bridge& b = *p->bridge;
    b.SetWord(b.scratch, 0);
    const auto result =
        static_cast<int32_t>(b.CallOp(p->arm, 2, {b.MirrorOf(shell, Kind::kShell), classId, b.scratch}));
    *out = b.AppletFor(b.Word(b.scratch));
    return result;
}
void ModFreeResources(Module* self) {
    auto* p = reinterpret_cast<Bridge::ModuleProxy*>(self);
    p->bridge->CallOp(p->arm, 3, {});
}
uint32_t AppAddRef(Applet* self) {
    auto* p = reinterpret_cast<Bridge::AppletProxy*>(self);
    return p->bridge->CallOp(p->arm, 0, {});
}
uint32_t AppRelease(Applet* self) {
    auto* p = reinterpret_cast<Bridge::AppletProxy*>(self);
    return p->bridge->CallOp(p->arm, 1, {});
}
// After a crash CallOp gives 0, and so does this.
bool8 AppHandleEvent(Applet* self, uint32_t code, uint32_t param1, uint32_t param2) {
    auto* p = reinterpret_cast<Bridge::AppletProxy*>(self);
    return static_cast<bool8>(p->bridge->CallOp(p->arm, 2, {code, param1, param2}));
}

// ---- arguments by the ARM procedure call standard (hard float) -----------

class Args {
public:
    // firstCore is the number of core registers the caller has read itself: 1 for debugPrint,
    // whose format is in r0, and 3 for wideFormat.
    explicit Args(Bridge& b, int firstCore = 0) : b_(b), core_(firstCore) {}

    // The first four words come from r0 to r3, the rest from the stack upwards from sp. Counting
    // from one, the fifth word is at sp and the sixth at sp + 4. Each call uses up a word, so
    // arguments must be read in their declared order.
    uint32_t Core() {
        if (core_ < 4) return b_.cpu->Reg(core_++);
        const uint32_t v = b_.Word(b_.cpu->Reg(13) + stack_);
        stack_ += 4;
        return v;
    }
    uint64_t Core64() {
        // A 64-bit value starts at an even register, so after one word in r0 it skips r1 and takes
        // r2 and r3, low half first.
        if (core_ % 2) ++core_;
        if (core_ < 4) {
            const uint64_t lo = b_.cpu->Reg(core_), hi = b_.cpu->Reg(core_ + 1);
            core_ += 2;
            return lo | hi << 32;
        }
        // Once a value has gone to the stack no later one may use a leftover register. On the
        // stack it is aligned to 8 bytes: with 4 bytes used, it is read from offset 8.
        core_ = 4;
        stack_ = (stack_ + 7) / 8 * 8;
        const uint64_t lo = b_.Word(b_.cpu->Reg(13) + stack_), hi = b_.Word(b_.cpu->Reg(13) + stack_ + 4);
        stack_ += 8;
        return lo | hi << 32;
    }

    // Picks the crossing by the argument's type and the mode at compile time. A failed conversion
    // leaves a fault and a null, so the caller must test thunkFault once all arguments are read.
    template <Mode M, typename T>
    T Next() {
        if constexpr (std::is_same_v<T, double>) {
            return b_.cpu->D(d_++);
        } else if constexpr (std::is_same_v<T, float>) {
            return b_.cpu->S(2 * d_++);
        } else if constexpr ((std::is_integral_v<T> || std::is_enum_v<T>) && sizeof(T) <= 4) {
            // A narrower type still takes a whole register or stack word; the cast keeps its low
            // bits.
            return static_cast<T>(Core());
        } else if constexpr (M == Mode::kEGL && std::is_integral_v<T>) {
            // A native window or pixmap: the view given as an integer.
            const Address at = Core();
            // An address that is a mirror becomes the host object behind it, and any other value
            // passes on unchanged.
            if (auto it = b_.mirrors.find(at); it != b_.mirrors.end())
                return static_cast<T>(reinterpret_cast<uintptr_t>(it->second.host));
            return static_cast<T>(at);
        } else if constexpr (std::is_pointer_v<T>) {
            const Address at = Core();
            if constexpr (M == Mode::kObject && kIsObjectPointer<T>) {
                return static_cast<T>(b_.HostObject(at, KindOf<T>()));
            } else if constexpr (M == Mode::kEGL && std::is_same_v<T, void*>) {
                // A handle, or the display or view given as a native type.
                if (auto it = b_.mirrors.find(at); it != b_.mirrors.end()) return it->second.host;
                // Widens the handle again that SetResult or EGLConfigs cut to 32 bits. This gives
                // the host's handle back only if its upper half was zero.
                return reinterpret_cast<void*>(static_cast<uintptr_t>(at));
            } else if constexpr (M == Mode::kGL) {
                return b_.GLPointer<T>(at);
            } else {
                return b_.Pointer<T>(at, "a platform call");
            }
        } else {
            // Depends on T, so it fails the build only when a function with such an argument is
            // given a thunk.
            static_assert(sizeof(T) == 0, "an argument type that does not cross");
        }
    }

    Bridge& bridge() { return b_; }

private:
    Bridge& b_;
    int core_;
    // Bytes of stack arguments read so far, counted from sp.
    uint32_t stack_ = 0;
    int d_ = 0;
};

// Puts the host's result where the applet expects it. A host pointer does not fit a register, so
// strings are copied into the objects area and objects get a mirror.
template <Mode M, typename R>
void SetResult(Bridge& b, R r) {
    if constexpr (std::is_same_v<R, double>) {
        b.cpu->SetD(0, r);
    } else if constexpr (std::is_same_v<R, float>) {
        b.cpu->SetS(0, r);
    } else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>) {
        // Signed types are sign-extended to the full register: an 8-bit -1 becomes 0xffffffff.
        b.cpu->SetReg(0, static_cast<uint32_t>(r));
    } else if constexpr (std::is_same_v<R, const GLubyte*> || std::is_same_v<R, const char*>) {
        b.cpu->SetReg(0, b.Intern(reinterpret_cast<const char*>(r)));
    } else if constexpr (M == Mode::kObject && kIsObjectPointer<R>) {
        b.cpu->SetReg(0, b.MirrorOf(r, KindOf<R>()));
    } else if constexpr (M == Mode::kEGL && std::is_same_v<R, void*>) {
        b.cpu->SetReg(0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r)));
    } else {
        // eglGetProcAddress's function pointer has a thunk of its own.
        b.Fault("a result that cannot cross to the applet");
    }
}

// The path shared by the typed thunks: read the arguments by the function's own signature, call,
// set the result. A void function leaves r0 as it was.
template <Mode M, typename R, typename... A>
void Invoke(Bridge& b, R (*fn)(A...), int firstCore = 0) {
    Args args(b, firstCore);
    // Braces read the arguments in order.
    std::tuple<A...> values{args.template Next<M, A>()...};
    // An argument that did not convert is null here, so the host function must not be called with
    // it.
    if (b.thunkFault) return;
    if (!fn) {
        b.Fault("the platform has no such function now");
        return;
    }
    if constexpr (std::is_void_v<R>) {
        std::apply(fn, values);
    } else {
        SetResult<M>(b, std::apply(fn, values));
    }
}

// ---- the thunks ----------------------------------------------------------

template <auto Member, int F>
void GLThunk(Bridge& b) {
    // The table is filled when the first GL object is mirrored. Before that there is no host
    // function to call.
    if (!b.glOps) return b.Fault("a GL call before the applet had a GL object");
    // The checking GL is on when it has a target.
    b.glPointerChecked = GLCheck::ChecksPointerOf(F) && GLCheck::Process().Real();
    // The entry is read from the host's table at each call, so a change in that table takes effect
    // at once. The flag is cleared after it, so it cannot affect how another call's pointers are
    // judged.
    Invoke<Mode::kGL>(b, b.glOps->*Member);
    b.glPointerChecked = false;
}

template <auto Member>
void EGLThunk(Bridge& b) {
    if (!b.eglOps) return b.Fault("an EGL call before the applet had an EGL object");
    Invoke<Mode::kEGL>(b, b.eglOps->*Member);
}

// An operation of an object the host made, through the host's own table.
template <typename Object, Kind K, auto Member>
void ObjectThunk(Bridge& b) {
    // r0 is looked up here to find the object's own table, and Invoke reads it again as the call's
    // first argument.
    auto* host = static_cast<Object*>(b.HostObject(b.cpu->Reg(0), K));
    if (!host) return;
    Invoke<Mode::kObject>(b, host->ops->*Member);
}

// Kinds a create-instance or query gives, by the class asked for.
std::optional<Kind> KindOfClass(uint32_t id) {
    switch (id) {
        case PF_CLASS_DISPLAY: return Kind::kDisplay;
        case PF_CLASS_GL: return Kind::kGL;
        case PF_CLASS_EGL: return Kind::kEGL;
        case PF_IID_DIB: return Kind::kView;
        // An id not listed leaves the choice to OutThunk, which then takes the kind of the object
        // that was asked.
        default: return std::nullopt;
    }
}

// CreateInstance and QueryInterface: (self, id, void** out) -> int32.
template <typename Object, Kind K, auto Member>
void OutThunk(Bridge& b) {
    // Needs its own path because the host writes a pointer of its own size, while the applet has
    // room for 4 bytes. The host's result goes to a local, and its mirror's address goes to the
    // applet.
    auto* host = static_cast<Object*>(b.HostObject(b.cpu->Reg(0), K));
    if (!host) return;
    const uint32_t id = b.cpu->Reg(1);
    const Address out = b.cpu->Reg(2);
    // Checked before the host call, so no object is created that could not be handed over.
    if (out && !b.Host(out, 4)) return b.Fault("the result pointer " + Hex(out) + " is outside the applet's memory");
    void* got = nullptr;
    const int32_t result = (host->ops->*Member)(host, id, out ? &got : nullptr);
    Address arm = 0;
    if (got) {
        // A query of the object's own kind gives that kind back.
        const std::optional<Kind> kind = KindOfClass(id);
        arm = b.MirrorOf(got, kind.value_or(K));
    }
    // Also writes 0 when the host gave nothing, so the applet does not read an old value.
    if (out) b.SetWord(out, arm);
    b.cpu->SetReg(0, static_cast<uint32_t>(result));
}

// The same crossing as OutThunk, but with no id: the result pointer is in r1 and the kind is
// known.
void DisplayGetDeviceBitmap(Bridge& b) {
    auto* host = static_cast<Display*>(b.HostObject(b.cpu->Reg(0), Kind::kDisplay));
    const Address out = b.cpu->Reg(1);
    if (!host) return;
    if (out && !b.Host(out, 4)) return b.Fault("the result pointer " + Hex(out) + " is outside the applet's memory");
    Bitmap* got = nullptr;
    const int32_t result = host->ops->GetDeviceBitmap(host, out ? &got : nullptr);
    if (out) b.SetWord(out, b.MirrorOf(got, Kind::kBitmap));
    b.cpu->SetReg(0, static_cast<uint32_t>(result));
}

void DisplayUpdate(Bridge& b) {
    // The applet draws into its own copies, so they go to the host before the update reads them,
    // and come back after it in case the update changed them.
    b.ViewsToHost();
    ObjectThunk<Display, Kind::kDisplay, &DisplayOps::Update>(b);
    b.ViewsToArm();
}

// ---- module load entries and timer callbacks: host functions of each
// loaded ARM module's own -------------------------------------------------

constexpr int kEntrySlots = 8;
// Finds the bridge for host callbacks that carry none: EntryThunk and FireTimer are built once per
// index. ArmModule::Load fills an entry and ~ArmModule clears it.
Bridge* gEntryBridges[kEntrySlots] = {};

// A timer's host data is the applet's (callback, data) pair itself, so the
// host's rule (the same callback and data replace a pending request) holds
// as it is, and a state's timers mean the same in another process.
template <int I>
void FireTimer(void* packed) {
    // The callback is in the upper half and its data in the lower: 0x0001234540000010 calls
    // 0x00012345 with 0x40000010. A timer that fires after its module is gone finds a null bridge
    // and does nothing.
    const auto pair = reinterpret_cast<uintptr_t>(packed);
    if (Bridge* b = gEntryBridges[I]) b->Run(static_cast<Address>(pair >> 32), {static_cast<Address>(pair)});
}

// The host's callback is a bare function pointer, so each slot needs a function of its own to know
// which bridge to run.
template <int... I>
constexpr std::array<TimerCallback, kEntrySlots> MakeTimerFires(std::integer_sequence<int, I...>) {
    return {&FireTimer<I>...};
}
constexpr auto kTimerFires = MakeTimerFires(std::make_integer_sequence<int, kEntrySlots>());

// The applet's callback is an ARM address that the host cannot call, so the host gets this slot's
// FireTimer and the address travels in the data. A null callback stays null.
void ShellSetTimer(Bridge& b) {
    auto* host = static_cast<Shell*>(b.HostObject(b.cpu->Reg(0), Kind::kShell));
    if (!host) return;
    const auto ms = static_cast<int32_t>(b.cpu->Reg(1));
    const Address callback = b.cpu->Reg(2), data = b.cpu->Reg(3);
    void* pair = reinterpret_cast<void*>(static_cast<uintptr_t>(callback) << 32 | data);
    const int32_t result =
        host->ops->SetTimer(host, ms, callback ? kTimerFires[static_cast<size_t>(b.entrySlot)] : nullptr, pair);
    b.cpu->SetReg(0, static_cast<uint32_t>(result));
}

// A config handle is as wide as a host pointer in the host's array but 4 bytes in the applet's, so
// the host fills an array of its own and the entries are copied over one by one.
void EGLConfigs(Bridge& b, bool choose) {
    if (!b.eglOps) return b.Fault("an EGL call before the applet had an EGL object");
    Args args(b);
    auto* dpy = args.Next<Mode::kEGL, void*>();
    // Only eglChooseConfig has this argument, and it shifts the later ones: the count pointer is
    // in r3 for eglGetConfigs, and on the stack at sp for eglChooseConfig.
    const EGLint* attribs = choose ? args.Next<Mode::kGL, const EGLint*>() : nullptr;
    const Address configs = args.Core();
    const auto size = static_cast<EGLint>(args.Core());
    auto* num = args.Next<Mode::kGL, EGLint*>();
    if (b.thunkFault) return;
    std::vector<EGLConfig> host(configs && size > 0 ? static_cast<size_t>(size) : 0);
    // Checked before the host call. SetWord would pass over entries outside the memory without
    // telling anyone.
    if (configs && size > 0 && !b.Host(configs, static_cast<uint32_t>(size) * 4))
        return b.Fault("eglGetConfigs: the configs at " + Hex(configs) + " run outside the applet's memory");
    EGLint n = 0;
    const EGLBoolean ok = choose ? b.eglOps->eglChooseConfig(dpy, attribs, host.empty() ? nullptr : host.data(), size, &n)
                                 : b.eglOps->eglGetConfigs(dpy, host.empty() ? nullptr : host.data(), size, &n);
    // Bounded by both the count reported and the array's size. With no array the vector is empty,
    // nothing is copied and the applet gets the count alone.
    for (EGLint i = 0; ok && i < n && i < static_cast<EGLint>(host.size()); ++i)
        b.SetWord(configs + 4 * i, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host[i])));
    if (num) *num = n;
    b.cpu->SetReg(0, ok);
}

// The swap may change the pixels of a view used as a native window, so the applet's copies are
// refreshed after it.
void EGLSwap(Bridge& b) {
    EGLThunk<&EGLInterfaceOps::eglSwapBuffers>(b);
    b.ViewsToArm();
}

// What the host hands out, the applet gets too: a table function's thunk,
// or an extension function's, which calls what the host gave.
void EGLGetProcAddress(Bridge& b) {
    if (!b.eglOps) return b.Fault("an EGL call before the applet had an EGL object");
    const char* name = b.String(b.cpu->Reg(0), "eglGetProcAddress");
    if (b.thunkFault) return;
    const auto host = b.eglOps->eglGetProcAddress(name);
    Address at = 0;
    if (host && name) {
        // A function in the GL or EGL table gets that entry's thunk. For an extension the host's
        // pointer is stored first, because ExtensionThunk calls through extensionOps.
        if (auto it = b.glNames.find(name); it != b.glNames.end()) at = it->second;
#define HS_EXTENSION_ENTRY(ext, ret, fn, params, args)                             \
    if (std::strcmp(name, #fn) == 0 && b.extensionThunks.contains(#fn)) {          \
        b.extensionOps.fn = reinterpret_cast<decltype(b.extensionOps.fn)>(host);   \
        at = b.extensionThunks.at(#fn);                                            \
    }
        HSIM_GL_EXTENSION_FUNCTIONS(HS_EXTENSION_ENTRY)
#undef HS_EXTENSION_ENTRY
    }
    // Stays 0 when the host has no such function, and also when the host has one but no thunk
    // exists for it.
    b.cpu->SetReg(0, at);
}

template <auto Member>
void ExtensionThunk(Bridge& b) {
    Invoke<Mode::kGL>(b, b.extensionOps.*Member);
}

// ---- the utility table ----------------------------------------------------

void UtilAlloc(Bridge& b) {
    // The host's allocator hands out the block and ArmOf gives its place in the applet's window: a
    // block 0x20 bytes into the arena is 0x40000020.
    void* block = GetUtilityTable()->alloc(b.cpu->Reg(0));
    Address at = b.ArmOf(block);
    if (block && (at < kHeapBase || at >= kHeapBase + b.heapBytes)) {
        // Past what the handset's space holds of the arena: refused.
        GetUtilityTable()->free(block);
        at = 0;
    }
    b.cpu->SetReg(0, at);
}

void* HeapPointer(Bridge& b, Address at) {
    if (at == 0) return nullptr;
    if (uint8_t* p = b.Host(at)) return p;
    // Not the applet's memory at all: the heap names the address.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(at));
}

// The applet gets back its own address for the block, as the host's pointer would mean nothing to
// it.
void UtilTag(Bridge& b) {
    const Address block = b.cpu->Reg(0);
    const char* file = b.String(b.cpu->Reg(1), "tag");
    if (b.thunkFault) return;
    GetUtilityTable()->tag(HeapPointer(b, block), file, static_cast<int32_t>(b.cpu->Reg(2)));
    b.cpu->SetReg(0, block);
}

void UtilFree(Bridge& b) { GetUtilityTable()->free(HeapPointer(b, b.cpu->Reg(0))); }

// A variadic call's arguments: core registers, then the stack, with the
// handset's 32-bit int, long and pointer.
class ArmFormatArgs final : public FormatArgs {
public:
    ArmFormatArgs(Bridge& b, int firstCore) : args_(b, firstCore) {}
    // Each of these takes the width the type has in the applet, not in the host, so a format's
    // arguments stay in step with what the applet passed.
    int Int() override { return static_cast<int>(args_.Core()); }
    unsigned Unsigned() override { return args_.Core(); }
    // Goes through int32_t so that the sign is carried into a wider host long: 0xffffffff is -1,
    // not 4294967295.
    long Long() override { return static_cast<int32_t>(args_.Core()); }
    unsigned long ULong() override { return args_.Core(); }
    long long LongLong() override { return static_cast<long long>(args_.Core64()); }
    unsigned long long ULongLong() override { return args_.Core64(); }
    const char* String() override {
        const Address at = args_.Core();
        if (at == 0) return nullptr;
        // The fault is already recorded, but the formatter has to finish, so it gets a text to
        // print in place of the string.
        const char* s = args_.bridge().String(at, "a %s argument");
        return s ? s : "(outside the applet's memory)";
    }
    const uint16_t* WideString() override {
        static const uint16_t kBad[] = {'?', 0};
        const Address at = args_.Core();
        if (at == 0) return nullptr;
        // Steps by whole 16-bit units, each of which must lie in memory, until a zero unit ends
        // the string.
        for (Address a = at;; a += 2) {
            const uint8_t* p = args_.bridge().Host(a, 2);
            if (!p) {
                args_.bridge().Fault("a %s argument at " + Hex(at) + " runs outside the applet's memory");
                return kBad;
            }
            if (p[0] == 0 && p[1] == 0) return reinterpret_cast<const uint16_t*>(args_.bridge().Host(at));
        }
    }
    // Not translated, so a printed pointer shows the address the applet knows.
    const void* Pointer() override { return reinterpret_cast<const void*>(static_cast<uintptr_t>(args_.Core())); }

private:
    Args args_;
};

void UtilDebugPrint(Bridge& b) {
    const char* format = b.String(b.cpu->Reg(0), "debugPrint");
    if (!format || b.thunkFault) return;
    // The format took r0, so the variadic arguments start at r1.
    ArmFormatArgs args(b, 1);
    const std::string text = FormatDebugPrint(format, args);
    Log::Get().AppletLine(text);
}

void UtilWideFormat(Bridge& b) {
    const Address buffer = b.cpu->Reg(0);
    const auto size = static_cast<int32_t>(b.cpu->Reg(1));
    const Address format = b.cpu->Reg(2);
    // The size counts 16-bit units, hence the doubling. It is positive here, so the product still
    // fits 32 bits.
    if (buffer && size > 0 && !b.Host(buffer, static_cast<uint32_t>(size) * 2))
        return b.Fault("wideFormat: the buffer at " + Hex(buffer) + " runs outside the applet's memory");
    // Buffer, size and format took r0 to r2, which leaves r3 as the first variadic word.
    ArmFormatArgs wide(b, 3);
    const uint16_t* f = nullptr;
    if (format) {
        // The format must be shown to end inside the applet's memory before the formatter walks it
        // as a host pointer.
        for (Address a = format;; a += 2) {
            const uint8_t* p = b.Host(a, 2);
            if (!p) return b.Fault("wideFormat: the format at " + Hex(format) + " runs outside the applet's memory");
            if (p[0] == 0 && p[1] == 0) break;
        }
        f = reinterpret_cast<const uint16_t*>(b.Host(format));
    }
    const int32_t n = WideFormatFrom(reinterpret_cast<uint16_t*>(b.Host(buffer)), size, f, wide);
    b.cpu->SetReg(0, static_cast<uint32_t>(n));
}

void UtilRandom(Bridge& b) {
    const Address buffer = b.cpu->Reg(0);
    const auto count = static_cast<int32_t>(b.cpu->Reg(1));
    // A count of zero or less does nothing, and the buffer is not looked at.
    if (count <= 0) return;
    uint8_t* p = b.Host(buffer, static_cast<uint32_t>(count));
    if (!p) return b.Fault("random: the buffer at " + Hex(buffer) + " is outside the applet's memory");
    GetUtilityTable()->random(p, count);
}

// ---- the runtime: the C library and libm functions a module imports -----

Bridge& Running() { return *gRunning; }

// Gives the host address of n bytes, or records a fault and returns null. The runtime functions
// must test the result, since they run on after a fault.
uint8_t* Span(Address at, uint32_t n, const char* what) {
    // No bytes: any address will do, and none is touched.
    static uint8_t none;
    if (n == 0) return &none;
    uint8_t* p = Running().Host(at, n);
    if (!p) Running().Fault(std::string(what) + ": " + std::to_string(n) + " bytes at " + Hex(at) +
                            " run outside the applet's memory");
    return p;
}

// Serves both memcpy and memmove, so it uses memmove, which allows overlap. It returns the
// applet's own destination address, as the C function does.
uint32_t RtMemcpy(uint32_t d, uint32_t s, uint32_t n) {
    uint8_t* to = Span(d, n, "memcpy");
    const uint8_t* from = Span(s, n, "memcpy");
    if (to && from && n) std::memmove(to, from, n);
    return d;
}
uint32_t RtMemset(uint32_t d, uint32_t c, uint32_t n) {
    if (uint8_t* to = Span(d, n, "memset"); to && n) std::memset(to, static_cast<int>(c), n);
    return d;
}
// Gives 0 for no bytes and also after a fault. In the second case the CPU is already stopped, so
// the applet does not act on it.
int32_t RtMemcmp(uint32_t a, uint32_t b, uint32_t n) {
    const uint8_t* x = Span(a, n, "memcmp");
    const uint8_t* y = Span(b, n, "memcmp");
    return x && y && n ? std::memcmp(x, y, n) : 0;
}
uint32_t RtStrlen(uint32_t s) {
    const char* p = Running().String(s, "strlen");
    return p ? static_cast<uint32_t>(std::strlen(p)) : 0;
}
int32_t RtStrcmp(uint32_t a, uint32_t b) {
    const char* x = Running().String(a, "strcmp");
    const char* y = Running().String(b, "strcmp");
    return x && y ? std::strcmp(x, y) : 0;
}
// __aeabi_memcpy and friends: the helpers' own argument orders.
void RtAeabiMemcpy(uint32_t d, uint32_t s, uint32_t n) { RtMemcpy(d, s, n); }
// The helper takes the length before the fill value, the reverse of memset, so the two are swapped
// here.
void RtAeabiMemset(uint32_t d, uint32_t n, uint32_t c) { RtMemset(d, c, n); }
void RtAeabiMemclr(uint32_t d, uint32_t n) { RtMemset(d, 0, n); }
// The angle arrives in a floating-point register and takes no core register, so the two result
// addresses are r0 and r1. Each is checked for its full 8 bytes before the copy.
void RtSincos(double x, uint32_t s, uint32_t c) {
    double sv = 0, cv = 0;
    ::sincos(x, &sv, &cv);
    if (uint8_t* p = Span(s, 8, "sincos")) std::memcpy(p, &sv, 8);
    if (uint8_t* p = Span(c, 8, "sincos")) std::memcpy(p, &cv, 8);
}
void RtSincosf(float x, uint32_t s, uint32_t c) {
    float sv = 0, cv = 0;
    ::sincosf(x, &sv, &cv);
    if (uint8_t* p = Span(s, 4, "sincosf")) std::memcpy(p, &sv, 4);
    if (uint8_t* p = Span(c, 4, "sincosf")) std::memcpy(p, &cv, 4);
}
// Ends the applet's call with a report; no signal is raised in the host's process.
int32_t RtRaise(int32_t signal) {
    Running().Fault("the applet raised signal " + std::to_string(signal));
    return 0;
}
// As with raise, only the applet's call ends and the simulator goes on.
void RtAbort() { Running().Fault("the applet called abort()"); }

// The std functions are overloaded and have no single address to use as a template argument, so
// each gets a plain function with the C signature.
double RtSin(double x) { return std::sin(x); }
double RtCos(double x) { return std::cos(x); }
double RtTan(double x) { return std::tan(x); }
double RtAtan(double x) { return std::atan(x); }
double RtAtan2(double y, double x) { return std::atan2(y, x); }
double RtSqrt(double x) { return std::sqrt(x); }
double RtFloor(double x) { return std::floor(x); }
double RtCeil(double x) { return std::ceil(x); }
double RtFabs(double x) { return std::fabs(x); }
double RtFmod(double x, double y) { return std::fmod(x, y); }
double RtPow(double x, double y) { return std::pow(x, y); }
double RtExp(double x) { return std::exp(x); }
double RtLog(double x) { return std::log(x); }
// The float argument selects the float overload, so the result is worked out in single precision.
float RtSinf(float x) { return std::sin(x); }
float RtCosf(float x) { return std::cos(x); }
float RtSqrtf(float x) { return std::sqrt(x); }
float RtAtan2f(float y, float x) { return std::atan2(y, x); }
float RtFloorf(float x) { return std::floor(x); }
float RtFabsf(float x) { return std::fabs(x); }

// The runtime functions take addresses as plain numbers, so nothing is translated on the way in
// and each function checks its own ranges through Span or String.
template <auto Fn>
void RuntimeThunk(Bridge& b) {
    Invoke<Mode::kRuntime>(b, Fn);
}

// Pairs an import's name, as the module's ELF spells it, with its thunk. ArmModule::Load gives
// each entry a slot, and the import resolver finds it by name.
struct RuntimeEntry {
    const char* name;
    Thunk thunk;
};

#define HS_RT(name, fn) {name, &RuntimeThunk<&fn>}
// An import missing from this list resolves to nothing. Several helper names share one function
// because they differ only in the alignment they promise.
const RuntimeEntry kRuntime[] = {
    HS_RT("memcpy", RtMemcpy),   HS_RT("memmove", RtMemcpy),    HS_RT("memset", RtMemset),
    HS_RT("memcmp", RtMemcmp),   HS_RT("strlen", RtStrlen),     HS_RT("strcmp", RtStrcmp),
    HS_RT("__aeabi_memcpy", RtAeabiMemcpy), HS_RT("__aeabi_memcpy4", RtAeabiMemcpy),
    HS_RT("__aeabi_memcpy8", RtAeabiMemcpy), HS_RT("__aeabi_memmove", RtAeabiMemcpy),
    HS_RT("__aeabi_memmove4", RtAeabiMemcpy), HS_RT("__aeabi_memmove8", RtAeabiMemcpy),
    HS_RT("__aeabi_memset", RtAeabiMemset), HS_RT("__aeabi_memset4", RtAeabiMemset),
    HS_RT("__aeabi_memset8", RtAeabiMemset), HS_RT("__aeabi_memclr", RtAeabiMemclr),
    HS_RT("__aeabi_memclr4", RtAeabiMemclr), HS_RT("__aeabi_memclr8", RtAeabiMemclr),
    HS_RT("sincos", RtSincos),   HS_RT("sincosf", RtSincosf),   HS_RT("raise", RtRaise),
    HS_RT("abort", RtAbort),     HS_RT("sin", RtSin),           HS_RT("cos", RtCos),
    HS_RT("tan", RtTan),         HS_RT("atan", RtAtan),         HS_RT("atan2", RtAtan2),
    HS_RT("sqrt", RtSqrt),       HS_RT("floor", RtFloor),       HS_RT("ceil", RtCeil),
    HS_RT("fabs", RtFabs),       HS_RT("fmod", RtFmod),         HS_RT("pow", RtPow),
    HS_RT("exp", RtExp),         HS_RT("log", RtLog),           HS_RT("sinf", RtSinf),
    HS_RT("cosf", RtCosf),       HS_RT("sqrtf", RtSqrtf),       HS_RT("atan2f", RtAtan2f),
    HS_RT("floorf", RtFloorf),   HS_RT("fabsf", RtFabsf),
};
#undef HS_RT

// Each kind's table, entry by entry, in the header's order.
template <typename Object, Kind K, typename Ops>
std::vector<Thunk> BaseEntries() {
    return {&ObjectThunk<Object, K, &Ops::AddRef>, &ObjectThunk<Object, K, &Ops::Release>};
}


// Where the module's segments ask to lie in host memory: the same place in
// every process (as a native module lands where it did without address
// randomisation), so a state's module data is put back where it was.
constexpr uintptr_t kImageHostBase = 0x3c0000000000;  // below the objects and the heap
// 4 GiB for each entry slot, more than a 32-bit image can span, so images do not overlap. Slot 2
// asks for 0x3c0200000000.
constexpr uintptr_t kImageHostStride = uintptr_t{1} << 32;

// Gives kEntrySlots when all are taken. ArmModule::Load uses that for the address and refuses the
// module later on. Its second search must find the same slot, so no bridge may be registered in
// between.
int FreeEntrySlot() {
    for (int i = 0; i < kEntrySlots; ++i)
        if (!gEntryBridges[i]) return i;
    return kEntrySlots;
}

// The host's utility table is left aside, since the module gets a 32-bit one from the bridge. The
// slot must hold a live bridge, so the entry may not be called after its module is destroyed.
template <int I>
int32_t EntryThunk(Shell* shell, const UtilityTable*, Module** out) {
    return gEntryBridges[I]->Load(shell, out);
}

template <int... I>
constexpr std::array<AEEModLoadFn, kEntrySlots> MakeEntries(std::integer_sequence<int, I...>) {
    return {&EntryThunk<I>...};
}
constexpr auto kEntries = MakeEntries(std::make_integer_sequence<int, kEntrySlots>());

}  // namespace

// The order is that of ModuleOps, and each function calls the matching slot of the applet's table.
const ModuleOps Bridge::kModuleOps = {ModAddRef, ModRelease, ModCreateInstance, ModFreeResources};
const AppletOps Bridge::kAppletOps = {AppAddRef, AppRelease, AppHandleEvent};

// Gives null with *error set when a step fails. The bridge enters gEntryBridges only at the end,
// so a failed load leaves no pointer to a destroyed bridge behind.
std::unique_ptr<ArmModule> ArmModule::Load(const std::vector<char>& bytes, std::string* error) {
    if (!IsArmElf(bytes)) {
        *error = "not a 32-bit ARM module";
        return nullptr;
    }
    auto bridge = std::make_unique<Bridge>();
    Bridge& b = *bridge;
    if (!b.thunks.data() || !b.objects.data() || !b.stack.data()) {
        *error = "no memory for the ARM emulator";
        return nullptr;
    }
    b.cpu = Cpu::Create(error);
    if (!b.cpu) return nullptr;

    // Slot 0 is the sentinel; then every table's entries, then the runtime.
    b.slots.push_back(nullptr);
    // Thunks lie 4 bytes apart and bit 0 marks them as Thumb code: slot 1 is at 0x1005, which
    // calls 0x1004.
    auto thunkOf = [](size_t slot) { return kThunkBase + static_cast<uint32_t>(slot) * 4 + 1; };
    // Writes one kind's table into the objects area and gives each entry the next slot. The first
    // slot's number is returned so that the GL and EGL names can be matched to their thunks.
    auto addTable = [&](Kind kind, const std::vector<Thunk>& entries) {
        const Address table = b.Place(static_cast<uint32_t>(entries.size()) * 4, 4);
        const size_t first = b.slots.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            b.SetWord(table + 4 * static_cast<uint32_t>(i), thunkOf(b.slots.size()));
            b.slots.push_back(entries[i]);
        }
        b.tables[static_cast<int>(kind)] = table;
        return first;
    };
    // The position in each list is the slot the applet calls, so the order must be that of the
    // host's table. A plain ObjectThunk will not do for operations that write an object pointer or
    // take a callback.
    addTable(Kind::kShell, {&ObjectThunk<Shell, Kind::kShell, &ShellOps::AddRef>,
                            &ObjectThunk<Shell, Kind::kShell, &ShellOps::Release>,
                            &OutThunk<Shell, Kind::kShell, &ShellOps::CreateInstance>,
                            &ObjectThunk<Shell, Kind::kShell, &ShellOps::GetDeviceInfo>, &ShellSetTimer,
                            &ObjectThunk<Shell, Kind::kShell, &ShellOps::LoadResBitmap>});
    addTable(Kind::kDisplay, {&ObjectThunk<Display, Kind::kDisplay, &DisplayOps::AddRef>,
                              &ObjectThunk<Display, Kind::kDisplay, &DisplayOps::Release>,
                              &ObjectThunk<Display, Kind::kDisplay, &DisplayOps::DrawText>, &DisplayUpdate,
                              &DisplayGetDeviceBitmap});
    addTable(Kind::kBitmap, {&ObjectThunk<Bitmap, Kind::kBitmap, &BitmapOps::AddRef>,
                             &ObjectThunk<Bitmap, Kind::kBitmap, &BitmapOps::Release>,
                             &OutThunk<Bitmap, Kind::kBitmap, &BitmapOps::QueryInterface>});
    addTable(Kind::kView, {&ObjectThunk<DibView, Kind::kView, &DibViewOps::AddRef>,
                           &ObjectThunk<DibView, Kind::kView, &DibViewOps::Release>,
                           &OutThunk<DibView, Kind::kView, &DibViewOps::QueryInterface>});

    std::vector<Thunk> gl = {&ObjectThunk<GLInterface, Kind::kGL, &GLInterfaceOps::AddRef>,
                             &ObjectThunk<GLInterface, Kind::kGL, &GLInterfaceOps::Release>,
                             &OutThunk<GLInterface, Kind::kGL, &GLInterfaceOps::QueryInterface>};
    std::vector<std::string> glNames;
#define HS_GL_ENTRY(ret, name, params, args) \
    gl.push_back(&GLThunk<&GLInterfaceOps::name, kFn_##name>); \
    glNames.push_back(#name);
    PF_GL_FUNCTIONS(HS_GL_ENTRY)
#undef HS_GL_ENTRY
    const size_t glFirst = addTable(Kind::kGL, gl);
    // The first three entries are AddRef, Release and QueryInterface, so function i of the list
    // has slot glFirst + 3 + i.
    for (size_t i = 0; i < glNames.size(); ++i) b.glNames[glNames[i]] = thunkOf(glFirst + 3 + i);

    std::vector<Thunk> egl = {&ObjectThunk<EGLInterface, Kind::kEGL, &EGLInterfaceOps::AddRef>,
                              &ObjectThunk<EGLInterface, Kind::kEGL, &EGLInterfaceOps::Release>,
                              &OutThunk<EGLInterface, Kind::kEGL, &EGLInterfaceOps::QueryInterface>};
    std::vector<std::string> eglNames;
    // The entries whose pointers are not the applet's data or handles.
    const std::map<std::string, Thunk> eglOwn = {
        {"eglGetProcAddress", &EGLGetProcAddress},
        {"eglGetConfigs", [](Bridge& br) { EGLConfigs(br, false); }},
        {"eglChooseConfig", [](Bridge& br) { EGLConfigs(br, true); }},
        {"eglSwapBuffers", &EGLSwap},
    };
// A name in eglOwn gets its special thunk and the others the general one. The position in the
// table is the same either way.
#define HS_EGL_ENTRY(ret, name, params, args)                                                     \
    egl.push_back(eglOwn.contains(#name) ? eglOwn.at(#name) : &EGLThunk<&EGLInterfaceOps::name>); \
    eglNames.push_back(#name);
    PF_EGL_FUNCTIONS(HS_EGL_ENTRY)
#undef HS_EGL_ENTRY
    const size_t eglFirst = addTable(Kind::kEGL, egl);
    for (size_t i = 0; i < eglNames.size(); ++i) b.glNames[eglNames[i]] = thunkOf(eglFirst + 3 + i);

    // The utility table.
    const std::vector<Thunk> utility = {&UtilAlloc, &UtilTag, &UtilFree, &UtilDebugPrint, &UtilWideFormat, &UtilRandom};
    b.utility = b.Place(sizeof(UtilityTable32), 4);
    // The order must be that of UtilityTable32: alloc, tag, free, debugPrint, wideFormat, random.
    for (size_t i = 0; i < utility.size(); ++i) {
        b.SetWord(b.utility + 4 * static_cast<uint32_t>(i), thunkOf(b.slots.size()));
        b.slots.push_back(utility[i]);
    }
// Extension functions stand in no table. They get their slots now, and the applet learns the
// addresses only through eglGetProcAddress.
#define HS_EXTENSION_SLOT(ext, ret, fn, params, args)        \
    b.extensionThunks[#fn] = thunkOf(b.slots.size()); \
    b.slots.push_back(&ExtensionThunk<&GLExtensionOps::fn>);
    HSIM_GL_EXTENSION_FUNCTIONS(HS_EXTENSION_SLOT)
#undef HS_EXTENSION_SLOT
    for (const RuntimeEntry& entry : kRuntime) {
        b.runtime[entry.name] = thunkOf(b.slots.size());
        b.slots.push_back(entry.thunk);
    }
    b.scratch = b.Place(4, 4);
    // At 4 bytes a slot the page holds 1024 of them, the sentinel included. More would give
    // addresses beyond the mapped page.
    if (b.slots.size() * 4 > kThunkBytes) {
        *error = "too many platform functions for the thunk page";
        return nullptr;
    }

    // Done after the slots are numbered, because the resolver answers each import with a thunk
    // address.
    b.image = ElfImage::Load(
        bytes, kImageBase,
        [&b](const std::string& name) -> std::optional<uint32_t> {
            if (auto it = b.runtime.find(name); it != b.runtime.end()) return it->second;
            return std::nullopt;
        },
        error, kImageHostBase + static_cast<uintptr_t>(FreeEntrySlot()) * kImageHostStride);
    if (!b.image) return nullptr;
    if (!b.image->Export(PF_MODULE_ENTRY)) {
        *error = std::string("no ") + PF_MODULE_ENTRY + " in it";
        return nullptr;
    }
    // The heap is not mapped here; Bridge::Load does that when the platform's arena is at hand.
    if (!b.cpu->Map(kThunkBase, b.thunks.data(), kThunkBytes, true, error) ||
        !b.cpu->Map(kImageBase, b.image->Host(), b.image->Size(), true, error) ||
        !b.cpu->Map(kObjectsBase, b.objects.data(), kObjectsBytes, false, error) ||
        !b.cpu->Map(kStackBase, b.stack.data(), kStackBytes, false, error))
        return nullptr;
    // The one place where applet calls enter host code. The sentinel's empty slot and numbers past
    // the list are passed over. The handler holds a reference to the bridge, which stays valid
    // when the unique_ptr is moved below.
    b.cpu->SetThunks(kThunkBase, b.thunks.data(), static_cast<uint32_t>(b.slots.size()), [&b](uint32_t slot) {
        if (slot < b.slots.size() && b.slots[slot]) b.slots[slot](b);
    });
    // The stack grows downwards, so it starts at the top of its region.
    b.cpu->SetStack(kStackBase + kStackBytes);
    // Counts instructions run in the image apart from the total; ModuleInstructions reports them.
    b.cpu->CountRange(kImageBase, kImageBase + static_cast<uint32_t>(b.image->Size()));

    std::unique_ptr<ArmModule> module(new ArmModule);
    for (int i = 0; i < kEntrySlots; ++i)
        if (!gEntryBridges[i]) {
            // The number is kept twice: the module needs it for Entry and to free the slot, the
            // bridge to pick its timer callback.
            module->entrySlot_ = i;
            bridge->entrySlot = i;
            gEntryBridges[i] = bridge.get();
            break;
        }
    if (module->entrySlot_ < 0) {
        *error = "too many ARM modules loaded at once";
        return nullptr;
    }
    module->bridge_ = std::move(bridge);
    return module;
}

ArmModule::~ArmModule() {
    // Frees the slot for another module, and makes timers still pending for this one do nothing.
    if (entrySlot_ >= 0) gEntryBridges[entrySlot_] = nullptr;
    // A module that cannot be trusted keeps its memory and its emulator
    // (a hang left it mid-run) to the exit: nothing of it runs again.
    if (bridge_ && bridge_->keep) {
        // The vector is itself never deleted, so the bridges in it are not destroyed at exit
        // either.
        static auto* kept = new std::vector<std::unique_ptr<Bridge>>;
        kept->push_back(std::move(bridge_));
    }
}

// The host's entry type has no room for a bridge, so the function for this module's slot is given
// and finds the bridge by its index.
AEEModLoadFn ArmModule::Entry() const { return kEntries[static_cast<size_t>(entrySlot_)]; }

void ArmModule::OnCrash(std::function<void(const ArmCrash&)> handler) { bridge_->onCrash = std::move(handler); }

// Call this when the module's code must not run again. It takes effect on destruction: no
// finalisers, and the memory stays.
void ArmModule::KeepLoaded() { bridge_->keep = true; }

// The image gives its writable parts as offsets from its start, and they are turned into host
// addresses here.
std::vector<ArmModule::HostRange> ArmModule::WritableHostRanges() const {
    std::vector<HostRange> ranges;
    const auto host = reinterpret_cast<uintptr_t>(bridge_->image->Host());
    for (const ElfImage::Range& r : bridge_->image->Writable()) ranges.push_back({host + r.begin, host + r.end});
    return ranges;
}

// The image, the stack and the objects area. The heap is left out because it lies in the
// platform's arena, which the bridge only maps.
std::vector<ArmModule::HostRange> ArmModule::HostRanges() const {
    const Bridge& b = *bridge_;
    auto range = [](const uint8_t* p, size_t n) {
        return HostRange{reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + n};
    };
    return {range(b.image->Host(), b.image->Size()), range(b.stack.data(), b.stack.size()),
            range(b.objects.data(), b.objects.size())};
}

uintptr_t ArmModule::HostBase() const { return reinterpret_cast<uintptr_t>(bridge_->image->Host()); }

uint64_t ArmModule::Instructions() const { return bridge_->cpu->Instructions(); }
uint64_t ArmModule::ModuleInstructions() const { return bridge_->cpu->RangeInstructions(); }

std::string ArmModule::Where() const { return bridge_->Describe(bridge_->cpu->Reg(15)); }

// Reads the link register with its Thumb bit cleared. Within a thunk that is the place in the
// applet the call came from.
std::string ArmModule::CallerWhere() const { return bridge_->Describe(bridge_->cpu->Reg(14) & ~1u); }

}  // namespace hsim::arm
