#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arm/arm_cpu.h"
#include "arm/arm_elf.h"

namespace {

using hsim::arm::Cpu;
using hsim::arm::CpuStop;
using hsim::arm::HostPages;

constexpr uint32_t kThunks = 0x1000;
constexpr uint32_t kCode = 0x10000;
constexpr uint32_t kStack = 0x20000;

// A core with a page of thunks, a page of code and a page of stack.
struct Machine {
    std::unique_ptr<Cpu> cpu;
    HostPages thunks{4096}, code{4096}, stack{4096};
    std::vector<uint32_t> called;

    explicit Machine(const std::vector<uint16_t>& thumb) {
        std::string error;
        cpu = Cpu::Create(&error);
        EXPECT_TRUE(cpu) << error;
        std::memcpy(code.data(), thumb.data(), thumb.size() * 2);
        EXPECT_TRUE(cpu->Map(kThunks, thunks.data(), 4096, true, &error)) << error;
        EXPECT_TRUE(cpu->Map(kCode, code.data(), 4096, true, &error)) << error;
        EXPECT_TRUE(cpu->Map(kStack, stack.data(), 4096, false, &error)) << error;
        cpu->SetThunks(kThunks, thunks.data(), 4, [this](uint32_t slot) {
            called.push_back(slot);
            // Slot 1 adds its two arguments; slot 2 halves a double.
            if (slot == 1) cpu->SetReg(0, cpu->Reg(0) + cpu->Reg(1));
            if (slot == 2) cpu->SetD(0, cpu->D(0) / 2);
        });
        cpu->SetStack(kStack + 4096);
        cpu->CountRange(kCode, kCode + 4096);
    }
};

TEST(ArmCpu, RunsThumbCodeToTheSentinelAndCountsMixedWidthInstructions) {
    // movs r0, #5; adds r0, #2; movw r1, #0x1234 (32-bit); adds r0, r0, r1; bx lr
    Machine m({0x2005, 0x3002, 0xf241, 0x2134, 0x1840, 0x4770});
    uint32_t result = 0;
    const CpuStop stop = m.cpu->Call(kCode | 1, {}, &result);
    ASSERT_TRUE(stop.returned) << stop.why;
    EXPECT_EQ(result, 7u + 0x1234u);
    EXPECT_EQ(m.cpu->RangeInstructions(), 5u);
    EXPECT_EQ(m.cpu->Instructions(), 5u);
    // Again: the cached block counts the same.
    ASSERT_TRUE(m.cpu->Call(kCode | 1, {}, &result).returned);
    EXPECT_EQ(m.cpu->RangeInstructions(), 10u);
}

TEST(ArmCpu, AThunkSeesTheCoreAndVfpArgumentsAndSetsTheResult) {
    // push {r4, lr}; movs r0, #40; movs r1, #2; blx r2 (slot 1); mov r4, r0;
    // vmov.f64 d0, #3.0... is VFP: use the caller's d0: blx r3 (slot 2);
    // mov r0, r4; pop {r4, pc}
    Machine m({0xb510, 0x2028, 0x2102, 0x4790, 0x4604, 0x4798, 0x4620, 0xbd10});
    m.cpu->SetD(0, 9.0);
    uint32_t result = 0;
    const CpuStop stop = m.cpu->Call(kCode | 1, {0, 0, m.cpu->ThunkAddress(1), m.cpu->ThunkAddress(2)}, &result);
    ASSERT_TRUE(stop.returned) << stop.why;
    EXPECT_EQ(result, 42u);
    EXPECT_EQ(m.cpu->D(0), 4.5);
    EXPECT_EQ(m.called, (std::vector<uint32_t>{1, 2}));
    // The module's own instructions, and in all the two thunks' bx lr too.
    EXPECT_EQ(m.cpu->RangeInstructions(), 8u);
    EXPECT_EQ(m.cpu->Instructions(), 10u);
}

// The core gives a fault its block's start; each of the block's
// instructions is tried from the registers the fault left, and the one
// that alone faults the same way is named, with those registers. Two that
// would fault alike leave only the block to name.
TEST(ArmCpu, AnUnmappedAccessStopsTheCallAtItsInstructionOrElseInItsBlock) {
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        std::vector<uint32_t> args;
        uint32_t stackWord;  // the first word of the stack page, before
        uint32_t faultAddress, pc, blockEnd;
        bool exact;
        uint32_t r1;         // at the fault
        uint32_t stackAfter;  // the first word of the stack page, after
    };
    const Case cases[] = {
        // movs r0, #0; ldr r0, [r0]; bx lr
        {"read", {0x2000, 0x6800, 0x4770}, {}, 0, 0, kCode + 2, kCode + 6, true, 0, 0},
        // movs r1, #7; adds r1, #1; movs r0, #0; str r1, [r0]; bx lr
        {"write", {0x2107, 0x3101, 0x2000, 0x6001, 0x4770}, {}, 0, 0, kCode + 6, kCode + 10, true, 8, 0},
        // ldr r1, [r2]; adds r1, #4; str r1, [r2]; ldr r0, [r1]; bx lr
        {"through-what-it-wrote", {0x6811, 0x3104, 0x6011, 0x6808, 0x4770}, {0, 0, kStack}, 0x100, 0x104, kCode + 6,
         kCode + 10, true, 0x104, 0x104},
        // str r3, [r2]; movs r3, #9; ldr r0, [r1]; bx lr: the store tried
        // with r3 = 9 is put back.
        {"store-put-back", {0x6013, 0x2309, 0x6808, 0x4770}, {0, 0x100, kStack, 5}, 0, 0x100, kCode + 4, kCode + 8,
         true, 0x100, 5},
        // ldr r3, [r1]; ldr r1, [r2]; ldr r0, [r1]; bx lr: from the fault's
        // registers the first would fault at 0x100 too.
        {"two-alike", {0x680b, 0x6811, 0x6808, 0x4770}, {0, kStack, kStack}, 0x100, 0x100, kCode, kCode + 8, false,
         0x100, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.code);
        std::memcpy(m.stack.data(), &c.stackWord, 4);
        uint32_t result = 0;
        const CpuStop stop = m.cpu->Call(kCode | 1, c.args, &result);
        EXPECT_FALSE(stop.returned);
        EXPECT_TRUE(stop.memoryFault);
        EXPECT_EQ(stop.faultAddress, c.faultAddress);
        EXPECT_EQ(stop.exact, c.exact);
        EXPECT_EQ(stop.pc, c.pc);
        EXPECT_EQ(m.cpu->Reg(15), c.pc);
        EXPECT_EQ(stop.blockStart, kCode);
        EXPECT_EQ(stop.blockEnd, c.blockEnd);
        EXPECT_EQ(m.cpu->Reg(1), c.r1);
        EXPECT_TRUE(m.cpu->Cpsr() & (1u << 5)) << "still Thumb";
        uint32_t stackAfter = 0;
        std::memcpy(&stackAfter, m.stack.data(), 4);
        EXPECT_EQ(stackAfter, c.stackAfter);
        // Trying the block's instructions counts none.
        EXPECT_EQ(m.cpu->Instructions(), c.code.size());
    }
}

}  // namespace
