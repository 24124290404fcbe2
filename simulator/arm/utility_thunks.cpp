// The utility table the applet's AEEMod_Load is given: the platform
// allocator, the debug print and wide format with their variadic
// arguments read by the calling convention, the random source. The file
// ends with the table.
#include "arm/utility_thunks.h"

#include <string>

#include "arm/calling_convention.h"
#include "common/log.h"
#include "objects/debug_format.h"
#include "objects/utility_table.h"
#include "objects/wide_format.h"

namespace hsim::arm {
namespace {

void UtilAlloc(Bridge& b) {
    void* block = GetUtilityTable()->alloc(b.Core().Reg(0));
    Address at = b.ArmOf(block);
    if (block && (at < kHeapBase || at >= kHeapBase + b.HeapBytes())) {
        // Past what the handset's space holds of the arena: refused.
        GetUtilityTable()->free(block);
        at = 0;
    }
    b.Core().SetReg(0, at);
}

void* HeapPointer(Bridge& b, Address at) {
    if (at == 0) return nullptr;
    if (uint8_t* p = b.Host(at)) return p;
    // Not the applet's memory at all: the heap names the address.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(at));
}

void UtilTag(Bridge& b) {
    const Address block = b.Core().Reg(0);
    const char* file = b.String(b.Core().Reg(1), "tag");
    if (b.Faulted()) return;
    GetUtilityTable()->tag(HeapPointer(b, block), file, static_cast<int32_t>(b.Core().Reg(2)));
    b.Core().SetReg(0, block);
}

void UtilFree(Bridge& b) { GetUtilityTable()->free(HeapPointer(b, b.Core().Reg(0))); }

// A variadic call's arguments: core registers, then the stack, with the
// handset's 32-bit int, long and pointer.
class ArmFormatArgs final : public FormatArgs {
public:
    ArmFormatArgs(Bridge& b, int firstCore) : args_(b, firstCore) {}
    int Int() override { return static_cast<int>(args_.Core()); }
    unsigned Unsigned() override { return args_.Core(); }
    long Long() override { return static_cast<int32_t>(args_.Core()); }
    unsigned long ULong() override { return args_.Core(); }
    long long LongLong() override { return static_cast<long long>(args_.Core64()); }
    unsigned long long ULongLong() override { return args_.Core64(); }
    const char* String() override {
        const Address at = args_.Core();
        if (at == 0) return nullptr;
        const char* s = args_.bridge().String(at, "a %s argument");
        return s ? s : "(outside the applet's memory)";
    }
    const uint16_t* WideString() override {
        static const uint16_t kBad[] = {'?', 0};
        const Address at = args_.Core();
        if (at == 0) return nullptr;
        const uint16_t* s = args_.bridge().WideString(at, "a %s argument");
        return s ? s : kBad;
    }
    const void* Pointer() override { return reinterpret_cast<const void*>(static_cast<uintptr_t>(args_.Core())); }

private:
    Args args_;
};

void UtilDebugPrint(Bridge& b) {
    const char* format = b.String(b.Core().Reg(0), "debugPrint");
    if (!format || b.Faulted()) return;
    ArmFormatArgs args(b, 1);
    const std::string text = FormatDebugPrint(format, args);
    Log::Get().AppletLine(text);
}

void UtilWideFormat(Bridge& b) {
    const Address buffer = b.Core().Reg(0);
    const auto size = static_cast<int32_t>(b.Core().Reg(1));
    const Address format = b.Core().Reg(2);
    if (buffer && size > 0 && !b.Host(buffer, static_cast<uint32_t>(size) * 2))
        return b.Fault("wideFormat: the buffer at " + Hex(buffer) + " runs outside the applet's memory");
    ArmFormatArgs wide(b, 3);
    const uint16_t* f = format ? b.WideString(format, "wideFormat: the format") : nullptr;
    if (b.Faulted()) return;
    const int32_t n = WideFormatFrom(reinterpret_cast<uint16_t*>(b.Host(buffer)), size, f, wide);
    b.Core().SetReg(0, static_cast<uint32_t>(n));
}

void UtilRandom(Bridge& b) {
    const Address buffer = b.Core().Reg(0);
    const auto count = static_cast<int32_t>(b.Core().Reg(1));
    if (count <= 0) return;
    uint8_t* p = b.Host(buffer, static_cast<uint32_t>(count));
    if (!p) return b.Fault("random: the buffer at " + Hex(buffer) + " is outside the applet's memory");
    GetUtilityTable()->random(p, count);
}

}  // namespace

// In UtilityTable32's order.
void AddUtilityThunks(Bridge& b) {
    b.AddUtilityTable({&UtilAlloc, &UtilTag, &UtilFree, &UtilDebugPrint, &UtilWideFormat, &UtilRandom});
}

}  // namespace hsim::arm
