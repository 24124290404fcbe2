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

TEST(ArmCpu, AnUnmappedReadStopsTheCallWithItsAddressAndTheBlockItLiesIn) {
    // movs r0, #0; ldr r0, [r0]; bx lr
    Machine m({0x2000, 0x6800, 0x4770});
    uint32_t result = 0;
    const CpuStop stop = m.cpu->Call(kCode | 1, {}, &result);
    EXPECT_FALSE(stop.returned);
    EXPECT_TRUE(stop.memoryFault);
    EXPECT_EQ(stop.faultAddress, 0u);
    // The ldr at kCode + 2 lies in the block that starts at kCode.
    EXPECT_EQ(stop.pc, kCode);
    EXPECT_EQ(stop.blockEnd, kCode + 6);
}

}  // namespace
