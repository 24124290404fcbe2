// The handset's processor: a 32-bit ARM core (Cortex-A15 class, Thumb-2 and
// VFPv3) emulated by Unicorn, over memory that is host memory mapped into its
// address space, so the host reads and writes what the applet sees by
// offset. One call runs at a time, from an entry to the sentinel return
// address; the host functions the applet calls sit in one page of thunks,
// each caught before its `bx lr` runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct uc_struct;

namespace hsim::arm {

// How a call into the emulated code ended.
struct CpuStop {
    bool returned = false;   // reached the sentinel
    // Otherwise what the core refused ("an undefined instruction", "a stack
    // overflow ..."), or Unicorn's reason when it is none of those.
    std::string why;
    uint32_t pc = 0;
    // For a memory fault: the faulting instruction lies in [blockStart,
    // blockEnd), the block of instructions the core ran as one (its pc is
    // kept a block at a time); 0 when that is not known. `exact`: of the
    // block's instructions, the one at `pc` alone makes that fault from the
    // registers the fault left, which are those at `pc`.
    uint32_t blockStart = 0;
    uint32_t blockEnd = 0;
    bool exact = false;
    uint32_t faultAddress = 0;  // the unmapped access, when there was one
    // An access to unmapped memory `why` says no more of (one that runs off
    // the stack is told in `why`).
    bool memoryFault = false;
};

class Cpu {
public:
    // Null with `error` set when Unicorn cannot make the core.
    static std::unique_ptr<Cpu> Create(std::string* error);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // Maps `bytes` of host memory (page-aligned, a whole number of pages)
    // at `at`, readable and writable (and executable when `code`).
    bool Map(uint32_t at, void* host, size_t bytes, bool code, std::string* error);

    // The page of thunks at `at`: `slots` entries of 4 bytes, each a Thumb
    // `bx lr`; `onSlot(i)` runs as the applet calls slot i, with the
    // arguments in the registers and the stack, and sets the result.
    void SetThunks(uint32_t at, void* host, uint32_t slots, std::function<void(uint32_t slot)> onSlot);
    uint32_t ThunkAddress(uint32_t slot) const { return thunkBase_ + slot * 4 + 1; }

    // The stack the calls run on, growing down from `top`; an access in
    // the guard gaps of the layout around it is told as the stack's.
    void SetStack(uint32_t top) { stackTop_ = top; }

    // Runs `entry` (bit 0 set: Thumb) with up to four core arguments until
    // it returns; r0 in `result`.
    CpuStop Call(uint32_t entry, const std::vector<uint32_t>& args, uint32_t* result);
    // Ends the running call from inside a thunk (a fault found there).
    void Stop();

    uint32_t Reg(int n) const;  // r0..r15
    void SetReg(int n, uint32_t value);
    double D(int n) const;
    void SetD(int n, double value);
    float S(int n) const;
    void SetS(int n, float value);
    uint32_t Cpsr() const;

    // Instructions executed, counted block by block as they run.
    uint64_t Instructions() const { return instructions_; }
    // Those of them inside [begin, end).
    void CountRange(uint32_t begin, uint32_t end) {
        rangeBegin_ = begin;
        rangeEnd_ = end;
    }
    uint64_t RangeInstructions() const { return rangeInstructions_; }

    // The bytes at `at` (mapped memory only).
    bool Read(uint32_t at, void* out, size_t bytes) const;

private:
    Cpu() = default;
    static void OnCode(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void OnBlock(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static bool OnInvalid(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);
    static void OnInterrupt(uc_struct* uc, uint32_t number, void* self);
    // What the stop of a call was, when the core refused something.
    void Name(uint32_t err, CpuStop* stop);
    void NameStackFault(CpuStop* stop);
    uint32_t BlockLength(uint64_t address, uint32_t size);
    // The faulting instruction of the last block, or 0 when it cannot be
    // told. The registers are left as at the fault, with pc at it.
    uint32_t FindFault();
    static void OnTrialWrite(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);

    uc_struct* uc_ = nullptr;
    uint32_t thunkBase_ = 0;
    uint32_t thunkSlots_ = 0;
    uint32_t stackTop_ = 0;
    std::function<void(uint32_t)> onSlot_;
    uint64_t instructions_ = 0;
    uint64_t rangeInstructions_ = 0;
    uint32_t rangeBegin_ = 0, rangeEnd_ = 0;
    std::unordered_map<uint64_t, uint32_t> blockLengths_;
    uint32_t faultAddress_ = 0;
    uint32_t lastBlock_ = 0, lastBlockSize_ = 0;
    int faultType_ = 0;  // Unicorn's kind of the unmapped access
    bool memoryFault_ = false;
    bool trying_ = false;  // no counting while a block's instructions are tried
    int interrupt_ = -1;    // the exception the core raised, or -1
    // What the instructions tried wrote over, to be put back.
    struct Written {
        uint32_t at;
        std::vector<uint8_t> bytes;
    };
    std::vector<Written> written_;
};

}  // namespace hsim::arm
