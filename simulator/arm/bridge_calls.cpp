// Calls into the applet's code: its entry, its initialisers and
// finalisers, the operations of its module and applet objects (through
// host-side proxies the loop calls as it calls a native module's), and the
// crash report of a call that did not return.
#include "arm/bridge.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "objects/utility_table.h"

namespace hsim::arm {

// Turns host calls into runs of the emulated core and turns a run that goes wrong into one report.
// The host holds proxies whose operations go through CallOp, which finds the function in the
// applet object's own table and hands it to Run; Load reaches Run directly for the initialisers
// and the module's entry. Objects the applet creates come back through the shared scratch word,
// which is cleared before the call and read after it. Run keeps running_ pointing at the bridge
// whose code is executing, so that thunks can find it.
Bridge* Bridge::running_ = nullptr;

namespace {

// Splits at the last '+', since the demangler takes only the bare name: "_Z3foov+0x1a" becomes
// "foo()+0x1a". A name that does not demangle is kept as it stands.
std::string Demangle(const std::string& symbol) {
    const size_t plus = symbol.rfind('+');
    const std::string name = symbol.substr(0, plus);
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string text = status == 0 && plain ? plain : name;
    std::free(plain);
    return text + (plus == std::string::npos ? "" : symbol.substr(plus));
}

template <typename Slot>
constexpr uint32_t Op(Slot slot) {
    return static_cast<uint32_t>(slot);
}

}  // namespace

bool Bridge::IsCode(Address at) const {
    if (at >= kThunkBase && at - kThunkBase < kThunkBytes) return true;
    // Wraps for an address below the image, so the next line tests `at` itself as well as the
    // offset.
    const Address offset = at - image_->Base();
    if (at < image_->Base() || offset >= image_->Size()) return false;
    auto in = [offset](const std::vector<ElfImage::Range>& ranges) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [offset](const ElfImage::Range& r) { return offset >= r.begin && offset < r.end; });
    };
    return in(image_->Loaded()) && !in(image_->Writable());
}

uint32_t Bridge::Run(Address entry, const std::vector<uint32_t>& args, const char* what) {
    // A function pointer the applet handed the host runs only when it points
    // at code: the module's data would run as instructions.
    if (what && !IsCode(entry & ~1u)) {
        // Bit 0 of a code address selects Thumb state and is no part of the location: 0x10235 is
        // tested and described as 0x10234, while the core is given the entry with the bit still
        // set.
        ArmCrash crash{std::string(what) + " " + Hex(entry) + " is not code", Describe(entry & ~1u), {}};
        if (onCrash_) onCrash_(crash);
        Log::Get().Line("hsim: the applet's ARM code did not return: " + crash.what + ", at " + crash.at);
        return 0;
    }
    // Calls nest: a thunk may enter host code that calls an applet again. Putting the outer bridge
    // back lets the rest of that thunk still find its own.
    Bridge* outer = running_;
    running_ = this;
    uint32_t result = 0;
    thunkFault_.reset();
    const CpuStop stop = cpu_->Call(entry, args, &result);
    running_ = outer;
    // A thunk's fault counts even when the core came back normally, so the result is used only
    // when neither went wrong.
    if (stop.returned && !thunkFault_) return result;
    ArmCrash crash;
    if (thunkFault_) {
        crash.what = *thunkFault_;
        // The thunk's caller is where the applet went wrong.
        const uint32_t lr = cpu_->Reg(14);
        crash.at = Describe(lr & ~1u) + " (the call's return address)";
        crash.detail = Dump(stop.pc, 0);
    } else {
        crash.what = stop.memoryFault ? "an access to unmapped memory at " + Hex(stop.faultAddress)
                                      : std::string(stop.why);
        // Its very first fetch failed: the pointer the applet handed is
        // told as a native module's is.
        if (what && stop.memoryFault && stop.pc == (entry & ~1u))
            crash.what = std::string(what) + " " + Hex(entry) + " is not code";
        crash.at = Describe(stop.pc);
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
    // thunkFault_ stays set after the report; Load reads it to stop after a failed initialiser.
    if (onCrash_) onCrash_(crash);
    Log::Get().Line("hsim: the applet's ARM code did not return: " + crash.what + ", at " + crash.at);
    return 0;
}

std::string Bridge::Describe(uint32_t pc) const {
    std::string text = "pc " + Hex(pc);
    if (const std::string symbol = image_->SymbolAt(pc); !symbol.empty()) text += " (" + Demangle(symbol) + ")";
    else if (pc >= kThunkBase && pc < kThunkBase + kThunkBytes) text += " (a platform function)";
    return text;
}

std::vector<std::string> Bridge::Dump(uint32_t pc, uint32_t blockEnd) const {
    std::vector<std::string> lines;
    // Bit 5 of the CPSR is the T flag, set while the core executes Thumb code.
    const bool thumb = cpu_->Cpsr() & (1u << 5);
    uint8_t bytes[4] = {};
    // Callers pass 0 for a single instruction. The first test also keeps the subtraction from
    // wrapping; a block over 64 bytes is shown by its first instruction alone.
    if (blockEnd > pc + 4 && blockEnd - pc <= 64) {
        // The whole block the fault lies in, halfword by halfword.
        std::vector<uint8_t> block(blockEnd - pc);
        if (cpu_->Read(pc, block.data(), block.size())) {
            std::string text = thumb ? "hsim:   instructions (Thumb)" : "hsim:   instructions (ARM)";
            for (size_t i = 0; i + 1 < block.size(); i += 2) {
                char h[8];
                // Halfwords are little-endian: the bytes 70 47 print as 4770.
                std::snprintf(h, sizeof h, " %04x", static_cast<unsigned>(block[i] | block[i + 1] << 8));
                text += h;
            }
            lines.push_back(text);
        }
    } else if (cpu_->Read(pc, bytes, 4)) {
        char text[64];
        const uint16_t first = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        // Top five bits of 0x1d or more begin a 32-bit Thumb instruction: 0xf000 >> 11 is 0x1e, so
        // two halfwords are printed; 0x4770 >> 11 is 8, so one is.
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
            std::snprintf(text, sizeof text, " %-3s %08x", kNames[i], cpu_->Reg(i));
            line += text;
        }
        lines.push_back(line);
    }
    char cpsr[32];
    std::snprintf(cpsr, sizeof cpsr, "hsim:   cpsr %08x", cpu_->Cpsr());
    lines.push_back(cpsr);
    if (const std::string lrSymbol = image_->SymbolAt(cpu_->Reg(14) & ~1u); !lrSymbol.empty())
        lines.push_back("hsim:   called from " + Demangle(lrSymbol));
    return lines;
}

// Calls slot `slot` of the applet object `self`'s table.
uint32_t Bridge::CallOp(Address self, uint32_t slot, const char* what, std::vector<uint32_t> args) {
    // The object's first word is the address of its table, whose entries are 4 bytes each: slot 2
    // is read at table + 8.
    const Address table = Word(self);
    const Address fn = table ? Word(table + slot * 4) : 0;
    // The object itself is every operation's first argument, so it goes ahead of the caller's.
    args.insert(args.begin(), self);
    if (!fn) {
        ArmCrash crash{"the applet's object " + Hex(self) + " has no operation " + std::to_string(slot),
                       Describe(cpu_->Reg(15)), {}};
        if (onCrash_) onCrash_(crash);
        return 0;
    }
    return Run(fn, args, what);
}

Module* Bridge::ModuleFor(Address arm) {
    if (!arm) return nullptr;
    // One proxy for each applet address, so the same object gives the host the same pointer each
    // time. The map owns the proxy, and Release on the applet's side does not remove it.
    auto& p = modules_[arm];
    if (!p) p = std::make_unique<ModuleProxy>(ModuleProxy{&kModuleOps, this, arm});
    return reinterpret_cast<Module*>(p.get());
}
Applet* Bridge::AppletFor(Address arm) {
    if (!arm) return nullptr;
    auto& p = applets_[arm];
    if (!p) p = std::make_unique<AppletProxy>(AppletProxy{&kAppletOps, this, arm});
    return reinterpret_cast<Applet*>(p.get());
}


int32_t Bridge::Load(Shell* shell, Module** out) {
    *out = nullptr;
    // Comes before the initialisers, which are applet code and may already use the heap.
    MapHeap();
    if (!initialised_) {
        // Set before the first one runs, so a later Load does not repeat them even if one faulted.
        initialised_ = true;
        for (Address init : image_->Initialisers()) {
            Run(init, {});
            if (thunkFault_) return -1;
        }
    }
    const Address entry = image_->Export(PF_MODULE_ENTRY);
    // An entry that writes no object then leaves 0 here, which ModuleFor turns into a null module.
    SetWord(scratch_, 0);
    const auto result = static_cast<int32_t>(Run(entry, {MirrorOf(shell, ObjectKind::kShell), utility_, scratch_}));
    *out = ModuleFor(Word(scratch_));
    return result;
}

void Bridge::MapHeap() {
    // Maps once. The failures below leave heapHost_ null, so the next Load tries again.
    if (heapHost_) return;
    PlatformServices* services = CurrentServices();
    if (!services) return;
    const Arena& arena = services->allocator.Memory();
    if (arena.Base() == 0) return;
    // Rounded down to whole 4096-byte pages: 10000 bytes would give 8192.
    const size_t bytes = std::min<size_t>(arena.Reserve(), kHeapWindow) / 4096 * 4096;
    // The window is the arena's own memory, not a copy, so both sides see each other's writes at
    // once.
    if (!cpu_->Map(kHeapBase, reinterpret_cast<void*>(arena.Base()), bytes, false, nullptr)) return;
    heapHost_ = reinterpret_cast<uint8_t*>(arena.Base());
    heapBytes_ = static_cast<uint32_t>(bytes);
}

Bridge::~Bridge() {
    // Finalisers run only if the initialisers were started. The core and image are still alive
    // here, as members are destroyed after this body.
    if (keep_ || !initialised_) return;
    for (Address fini : image_->Finalisers()) Run(fini, {});
}

// ---- the applet's objects as the host sees them ------------------------------

uint32_t Bridge::ModAddRef(Module* self) {
    auto* p = reinterpret_cast<ModuleProxy*>(self);
    return p->bridge->CallOp(p->arm, Op(ModuleSlot::kAddRef), "the module's AddRef", {});
}
uint32_t Bridge::ModRelease(Module* self) {
    auto* p = reinterpret_cast<ModuleProxy*>(self);
    return p->bridge->CallOp(p->arm, Op(ModuleSlot::kRelease), "the module's Release", {});
}
int32_t Bridge::ModCreateInstance(Module* self, Shell* shell, uint32_t classId, Applet** out) {
    auto* p = reinterpret_cast<ModuleProxy*>(self);
    Bridge& b = *p->bridge;
    // Cleared so that a failed creation cannot hand back the object left by an earlier call.
    b.SetWord(b.scratch_, 0);
    const auto result =
        static_cast<int32_t>(b.CallOp(p->arm, Op(ModuleSlot::kCreateInstance), "the module's CreateInstance",
                                      {b.MirrorOf(shell, ObjectKind::kShell), classId, b.scratch_}));
    *out = b.AppletFor(b.Word(b.scratch_));
    return result;
}
void Bridge::ModFreeResources(Module* self) {
    auto* p = reinterpret_cast<ModuleProxy*>(self);
    p->bridge->CallOp(p->arm, Op(ModuleSlot::kFreeResources), "the module's FreeResources", {});
}
uint32_t Bridge::AppAddRef(Applet* self) {
    auto* p = reinterpret_cast<AppletProxy*>(self);
    return p->bridge->CallOp(p->arm, Op(AppletSlot::kAddRef), "the applet's AddRef", {});
}
uint32_t Bridge::AppRelease(Applet* self) {
    auto* p = reinterpret_cast<AppletProxy*>(self);
    return p->bridge->CallOp(p->arm, Op(AppletSlot::kRelease), "the applet's Release", {});
}
bool8 Bridge::AppHandleEvent(Applet* self, uint32_t code, uint32_t param1, uint32_t param2) {
    auto* p = reinterpret_cast<AppletProxy*>(self);
    // A call that crashed yields 0, so the host sees the event as not handled.
    return static_cast<bool8>(
        p->bridge->CallOp(p->arm, Op(AppletSlot::kHandleEvent), "the applet's HandleEvent", {code, param1, param2}));
}

// Filled by position, so the order must match the header's table; swapping AddRef and Release
// would still compile, as their signatures are the same.
const ModuleOps Bridge::kModuleOps = {ModAddRef, ModRelease, ModCreateInstance, ModFreeResources};
const AppletOps Bridge::kAppletOps = {AppAddRef, AppRelease, AppHandleEvent};

}  // namespace hsim::arm
