#include "arm/arm_cpu.h"

#include "arm/arm_layout.h"
#include "arm/unicorn_library.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace hsim::arm {
namespace {

// Loaded by Cpu::Create, which every other call comes after.
const UnicornLibrary& Uc() {
    static const UnicornLibrary* const unicorn = LoadUnicorn(nullptr);
    return *unicorn;
}

// The return address every call is given: even, in the thunk page's first
// slot, which no thunk uses, so reaching it ends the call.
constexpr uint32_t kSentinelSlot = 0;

int RegId(int n) {
    if (n == 13) return UC_ARM_REG_SP;
    if (n == 14) return UC_ARM_REG_LR;
    if (n == 15) return UC_ARM_REG_PC;
    return UC_ARM_REG_R0 + n;
}

bool IsThumb32(uint16_t first) { return (first >> 11) == 0x1d || (first >> 11) == 0x1e || (first >> 11) == 0x1f; }

// Thumb's IT (its mask not zero: the hints share its encoding).
bool IsIt(uint16_t first) { return (first & 0xff00) == 0xbf00 && (first & 0xf) != 0; }

// The core's exceptions its interrupt hook is told of. Memory is mapped
// flat, so the only data abort is an alignment fault.
constexpr int kSupervisorCall = 2;
constexpr int kDataAbort = 4;
constexpr int kBreakpoint = 7;

// An applet runs unprivileged, as on the handset: coprocessor 15's system
// registers and the other privileged instructions are undefined for it.
constexpr uint32_t kModeMask = 0x1f, kUserMode = 0x10;

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

}  // namespace

std::unique_ptr<Cpu> Cpu::Create(std::string* error) {
    if (!LoadUnicorn(error)) return nullptr;
    std::unique_ptr<Cpu> cpu(new Cpu);
    if (const uc_err err = Uc().uc_open(UC_ARCH_ARM, UC_MODE_ARM, &cpu->uc_); err != UC_ERR_OK) {
        *error = std::string("the ARM emulator cannot start: ") + Uc().uc_strerror(err);
        cpu->uc_ = nullptr;
        return nullptr;
    }
    // The default core runs no Thumb-2 or VFPv3; this must come first.
    Uc().uc_ctl(cpu->uc_, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_CORTEX_A15);
    uint32_t fpexc = 0x40000000;  // VFP on
    Uc().uc_reg_write(cpu->uc_, UC_ARM_REG_FPEXC, &fpexc);
    const uint32_t cpsr = (cpu->Cpsr() & ~kModeMask) | kUserMode;
    Uc().uc_reg_write(cpu->uc_, UC_ARM_REG_CPSR, &cpsr);
    uc_hook hook;
    Uc().uc_hook_add(cpu->uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Cpu::OnBlock), cpu.get(), 1, 0);
    Uc().uc_hook_add(cpu->uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Cpu::OnInvalid), cpu.get(), 1, 0);
    Uc().uc_hook_add(cpu->uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Cpu::OnInterrupt), cpu.get(), 1, 0);
    return cpu;
}

Cpu::~Cpu() {
    if (uc_) Uc().uc_close(uc_);
}

bool Cpu::Map(uint32_t at, void* host, size_t bytes, bool code, std::string* error) {
    const uint32_t perms = UC_PROT_READ | UC_PROT_WRITE | (code ? UC_PROT_EXEC : 0);
    if (const uc_err err = Uc().uc_mem_map_ptr(uc_, at, bytes, perms, host); err != UC_ERR_OK) {
        if (error) *error = std::string("the ARM emulator cannot map memory: ") + Uc().uc_strerror(err);
        return false;
    }
    return true;
}

void Cpu::SetThunks(uint32_t at, void* host, uint32_t slots, std::function<void(uint32_t)> onSlot) {
    auto* code = static_cast<uint16_t*>(host);
    for (uint32_t i = 0; i < slots; ++i) {
        code[2 * i] = 0x4770;      // bx lr
        code[2 * i + 1] = 0xbf00;  // nop
    }
    thunkBase_ = at;
    thunkSlots_ = slots;
    onSlot_ = std::move(onSlot);
    uc_hook hook;
    Uc().uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Cpu::OnCode), this, at, at + slots * 4 - 1);
}

void Cpu::OnCode(uc_struct*, uint64_t address, uint32_t, void* self) {
    auto* cpu = static_cast<Cpu*>(self);
    // An instruction tried alone never calls the host.
    if (cpu->trying_) return;
    const uint32_t offset = static_cast<uint32_t>(address) - cpu->thunkBase_;
    // The nop after each `bx lr` never runs; only a slot's start is a call.
    if (offset % 4 != 0) return;
    const uint32_t slot = offset / 4;
    if (slot == kSentinelSlot || slot >= cpu->thunkSlots_) return;
    cpu->onSlot_(slot);
}

uint32_t Cpu::BlockLength(uint64_t address, uint32_t size) {
    if (auto it = blockLengths_.find(address); it != blockLengths_.end()) return it->second;
    uint32_t count = 0;
    if (Cpsr() & (1u << 5)) {
        std::vector<uint8_t> bytes(size);
        Uc().uc_mem_read(uc_, address, bytes.data(), size);
        for (uint32_t at = 0; at + 1 < size; ++count) {
            uint16_t first;
            std::memcpy(&first, &bytes[at], 2);
            at += IsThumb32(first) ? 4 : 2;
        }
    } else {
        count = size / 4;
    }
    blockLengths_.emplace(address, count);
    return count;
}

void Cpu::OnBlock(uc_struct*, uint64_t address, uint32_t size, void* self) {
    auto* cpu = static_cast<Cpu*>(self);
    if (cpu->trying_) return;
    const uint32_t n = cpu->BlockLength(address, size);
    cpu->lastBlock_ = static_cast<uint32_t>(address);
    cpu->lastBlockSize_ = size;
    cpu->instructions_ += n;
    if (address >= cpu->rangeBegin_ && address < cpu->rangeEnd_) cpu->rangeInstructions_ += n;
}

bool Cpu::OnInvalid(uc_struct*, int type, uint64_t address, int, int64_t, void* self) {
    auto* cpu = static_cast<Cpu*>(self);
    cpu->faultType_ = type;
    cpu->faultAddress_ = static_cast<uint32_t>(address);
    cpu->memoryFault_ = true;
    return false;
}

// The exception's handler would be the handset's kernel; an applet that
// raises one ends there.
void Cpu::OnInterrupt(uc_struct* uc, uint32_t number, void* self) {
    auto* cpu = static_cast<Cpu*>(self);
    cpu->interrupt_ = static_cast<int>(number);
    Uc().uc_emu_stop(uc);
}

void Cpu::Name(uint32_t err, CpuStop* stop) {
    const bool thumb = Cpsr() & (1u << 5);
    if (interrupt_ == kSupervisorCall) {
        // The core stops past the svc; its number is in its low bits.
        const uint32_t at = stop->pc - (thumb ? 2 : 4);
        uint32_t word = 0;
        Read(at, &word, thumb ? 2 : 4);
        stop->why = "a system call the handset does not offer (svc " +
                    std::to_string(thumb ? word & 0xffu : word & 0xffffffu) + ")";
        stop->pc = at;
    } else if (interrupt_ == kDataAbort) {
        stop->why = "an alignment fault (an unaligned address the instruction may not take)";
    } else if (interrupt_ == kBreakpoint) {
        stop->why = "a breakpoint instruction";
    } else if (interrupt_ >= 0) {
        stop->why = "the processor's exception " + std::to_string(interrupt_);
    } else if (err == UC_ERR_INSN_INVALID) {
        stop->why = "an undefined instruction";
    } else {
        return;
    }
    // The core raises these at the instruction itself.
    stop->exact = true;
    SetReg(15, stop->pc | (thumb ? 1u : 0u));
}

CpuStop Cpu::Call(uint32_t entry, const std::vector<uint32_t>& args, uint32_t* result) {
    for (size_t i = 0; i < args.size() && i < 4; ++i) SetReg(static_cast<int>(i), args[i]);
    const uint32_t sentinel = thunkBase_ + kSentinelSlot * 4;
    SetReg(13, stackTop_);
    SetReg(14, sentinel);
    memoryFault_ = false;
    interrupt_ = -1;
    const uc_err err = Uc().uc_emu_start(uc_, entry, sentinel, 0, 0);
    CpuStop stop;
    stop.pc = Reg(15);
    stop.returned = err == UC_ERR_OK && stop.pc == sentinel && interrupt_ < 0;
    if (!stop.returned) {
        stop.why = err == UC_ERR_OK ? "stopped" : Uc().uc_strerror(err);
        stop.memoryFault = memoryFault_;
        stop.faultAddress = faultAddress_;
        // The core keeps its pc a block at a time: a fault inside a block
        // is known to lie in it, from its start, and its instructions are
        // tried for the one that makes it.
        if (memoryFault_ && stop.pc == lastBlock_) {
            stop.blockStart = lastBlock_;
            stop.blockEnd = lastBlock_ + lastBlockSize_;
            if (const uint32_t at = FindFault()) {
                stop.pc = at;
                stop.exact = true;
            }
        }
        if (memoryFault_) NameStackFault(&stop);
        else Name(static_cast<uint32_t>(err), &stop);
    }
    if (result) *result = Reg(0);
    return stop;
}

void Cpu::OnTrialWrite(uc_struct* uc, int, uint64_t address, int size, int64_t, void* self) {
    auto* cpu = static_cast<Cpu*>(self);
    Written w{static_cast<uint32_t>(address), std::vector<uint8_t>(static_cast<size_t>(size))};
    if (Uc().uc_mem_read(uc, address, w.bytes.data(), w.bytes.size()) == UC_ERR_OK) cpu->written_.push_back(std::move(w));
}

// An access in the gap below the stack, from a frame whose sp ran below
// the stack's end, is the stack's overflow; one in the gap above it, past
// its top. The registers are those at the fault.
void Cpu::NameStackFault(CpuStop* stop) {
    const uint32_t at = faultAddress_, sp = Reg(13);
    const uint32_t bottom = stackTop_ - kStackBytes;
    if (at >= kStackGuardLow && at < bottom && sp < bottom) {
        stop->why = "a stack overflow (an access at " + Hex(at) + ", below the stack's end at " + Hex(bottom) +
                    ", with sp " + Hex(sp) + ")";
        stop->memoryFault = false;
    } else if (at >= stackTop_ && at < kStackGuardHigh) {
        stop->why = "an access past the stack's top at " + Hex(at);
        stop->memoryFault = false;
    }
}

// Unicorn 2.0.1 gives a fault the pc of its block's start, in its memory
// hooks too, but the other registers as they were at the faulting
// instruction. So each instruction of the block is tried alone from those
// registers: the faulting one makes the same fault again, since what it
// reaches depends on the registers only. When it alone does, it is the one;
// when another does too, the block is all that can be said. Keeping each
// block's starting registers, to run it again, would cost about half as
// much again as the emulated frame itself.
uint32_t Cpu::FindFault() {
    const uint32_t fault = faultAddress_, end = lastBlock_ + lastBlockSize_;
    const int type = faultType_;
    const bool thumb = Cpsr() & (1u << 5);
    uc_context* atFault = nullptr;
    if (Uc().uc_context_alloc(uc_, &atFault) != UC_ERR_OK) return 0;
    std::unique_ptr<uc_context, decltype(Uc().uc_context_free)> keep(atFault, Uc().uc_context_free);
    Uc().uc_context_save(uc_, atFault);
    std::vector<uint8_t> block(lastBlockSize_);
    if (!Read(lastBlock_, block.data(), block.size())) return 0;
    // The block as translated runs whole: it is translated again, an
    // instruction at a time, and the writes it makes are put back.
    Uc().uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), lastBlock_, end);
    uc_hook writes;
    Uc().uc_hook_add(uc_, &writes, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Cpu::OnTrialWrite), this, 1, 0);
    trying_ = true;
    uint32_t found = 0;
    int matches = 0;
    for (uint32_t at = 0; at < block.size();) {
        uint16_t first;
        std::memcpy(&first, &block[at], 2);
        const uint32_t size = !thumb ? 4 : IsThumb32(first) ? 4 : 2;
        // An IT touches no memory, and the core runs the instructions it
        // makes conditional with it, whatever the count: it is passed by.
        if (thumb && IsIt(first)) {
            at += size;
            continue;
        }
        Uc().uc_context_restore(uc_, atFault);
        memoryFault_ = false;
        Uc().uc_emu_start(uc_, (lastBlock_ + at) | (thumb ? 1u : 0u), end, 0, 1);
        if (memoryFault_ && faultAddress_ == fault && faultType_ == type) {
            found = lastBlock_ + at;
            ++matches;
        }
        at += size;
    }
    trying_ = false;
    Uc().uc_hook_del(uc_, writes);
    for (auto it = written_.rbegin(); it != written_.rend(); ++it)
        Uc().uc_mem_write(uc_, it->at, it->bytes.data(), it->bytes.size());
    written_.clear();
    Uc().uc_context_restore(uc_, atFault);
    memoryFault_ = true;
    faultAddress_ = fault;
    faultType_ = type;
    if (matches != 1) found = 0;
    // The context leaves the Thumb state out; the pc's bit 0 sets it.
    SetReg(15, (found ? found : lastBlock_) | (thumb ? 1u : 0u));
    return found;
}

void Cpu::Stop() { Uc().uc_emu_stop(uc_); }

uint32_t Cpu::Reg(int n) const {
    uint32_t value = 0;
    Uc().uc_reg_read(uc_, RegId(n), &value);
    return value;
}

void Cpu::SetReg(int n, uint32_t value) { Uc().uc_reg_write(uc_, RegId(n), &value); }

double Cpu::D(int n) const {
    double value = 0;
    Uc().uc_reg_read(uc_, UC_ARM_REG_D0 + n, &value);
    return value;
}

void Cpu::SetD(int n, double value) { Uc().uc_reg_write(uc_, UC_ARM_REG_D0 + n, &value); }

float Cpu::S(int n) const {
    float value = 0;
    Uc().uc_reg_read(uc_, UC_ARM_REG_S0 + n, &value);
    return value;
}

void Cpu::SetS(int n, float value) { Uc().uc_reg_write(uc_, UC_ARM_REG_S0 + n, &value); }

uint32_t Cpu::Cpsr() const {
    uint32_t value = 0;
    Uc().uc_reg_read(uc_, UC_ARM_REG_CPSR, &value);
    return value;
}

bool Cpu::Read(uint32_t at, void* out, size_t bytes) const { return Uc().uc_mem_read(uc_, at, out, bytes) == UC_ERR_OK; }

}  // namespace hsim::arm
