// What the handset's core refuses an applet, each a crash of the applet at
// the instruction that does it: a privileged instruction, a system call,
// a frame run off either end of the stack, a fault inside an IT block or
// in conditional ARM-state code, an unaligned access. Each fixture is one
// build of fixtures/cpu_fault.c.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

#include "arm/arm_run.h"

namespace {

using hsim::test::RunArm;

struct FaultCase {
    const char* name;         // fixtures/cpu_<name>.so
    const char* what;         // the crash's kind, a pattern
    const char* instruction;  // the instruction dumped, a pattern
};

const FaultCase kFaults[] = {
    // mrc p15 (the system control register) is undefined unprivileged.
    {"undefined", "an undefined instruction", "instruction ee11 0f10 \\(Thumb-2\\)"},
    // Named with its number, at the svc, not past it.
    {"svc", "a system call the handset does not offer \\(svc 66\\)", "instruction df42 \\(Thumb\\)"},
    {"breakpoint", "a breakpoint instruction", "instruction be03 \\(Thumb\\)"},
    // itte eq; moveq r3, #0; ldreq r0, [r3]: at the ldr.
    {"it_block", "an access to unmapped memory at 0x0", "instruction 6818 \\(Thumb\\)"},
    // moveq r3, #0; ldreq r0, [r3] in ARM state: at the ldr.
    {"arm_state", "an access to unmapped memory at 0x0", "instruction 05930000 \\(ARM\\)"},
    // 4 MiB of locals on a 1 MiB stack, and recursion without end: the
    // stack's end, never the objects beside it.
    {"stack_array",
     "a stack overflow \\(an access at 0x[0-9a-f]+, below the stack's end at 0x[0-9a-f]+, with sp 0x[0-9a-f]+\\)",
     "instruction [0-9a-f ]+ \\(Thumb(-2)?\\)"},
    {"recursion",
     "a stack overflow \\(an access at 0x[0-9a-f]+, below the stack's end at 0x[0-9a-f]+, with sp 0x[0-9a-f]+\\)",
     "instruction [0-9a-f ]+ \\(Thumb(-2)?\\)"},
    {"above_stack", "an access past the stack's top at 0x[0-9a-f]+", "instruction [0-9a-f ]+ \\(Thumb(-2)?\\)"},
};

TEST(CpuFault, EachIsTheAppletsCrashAtItsInstructionWithItsRegisters) {
    if (!std::filesystem::exists(FIXTURE_DIR "/cpu_undefined.so"))
        GTEST_SKIP() << "no ARM builds: the cross compiler (g++-arm-linux-gnueabihf) was missing at configure";
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        const std::string module = FIXTURE_DIR "/cpu_" + std::string(c.name) + ".so";
        const hsim::test::ArmRun run = RunArm({module, "--headless", "--frames", "1"}, c.name);
        EXPECT_EQ(run.status, 5) << run.log;
        std::smatch m;
        if (!std::regex_search(run.log, m,
                               std::regex(std::string("hsim: the applet crashed: ") + c.what +
                                          " in module load, frame 0, at pc 0x([0-9a-f]+) \\(Fault\\+0x[0-9a-f]+\\)\n"))) {
            ADD_FAILURE() << "no crash line of its kind in:\n" << run.log;
            continue;
        }
        // One instruction, not a block it lies somewhere in.
        EXPECT_EQ(run.log.find("or in the instructions after it"), std::string::npos) << run.log;
        EXPECT_TRUE(std::regex_search(run.log, std::regex("hsim:   " + std::string(c.instruction) + "\n"))) << run.log;
        // The registers are those at it.
        const std::string pc = m[1];
        EXPECT_NE(run.log.find(" pc  " + std::string(8 - pc.size(), '0') + pc + "\n"), std::string::npos) << run.log;
    }
}

// The stack moved away from the objects: a state written before is refused
// whole, in one line, not read against a layout it was not taken in.
TEST(CpuFault, AStateOfTheLayoutBeforeTheStackMovedIsRefusedInOneLine) {
    const std::string module = ARM_DIR "/dots.so";
    if (!std::filesystem::exists(module))
        GTEST_SKIP() << "no ARM builds: the cross compiler (g++-arm-linux-gnueabihf) was missing at configure";
    const std::string state =
        (std::filesystem::temp_directory_path() / ("cpu-layout-" + std::to_string(getpid()) + ".state")).string();
    const hsim::test::ArmRun saved = RunArm({module, "--headless", "--frames", "3", "--save-state", state}, "save");
    ASSERT_EQ(saved.status, 0) << saved.log;
    const hsim::test::ArmRun loaded = RunArm({module, "--headless", "--frames", "5", "--load-state", state}, "load");
    EXPECT_EQ(loaded.status, 0) << loaded.log;
    // The same state as the format before this one heads it.
    std::string bytes = hsim::test::ReadText(state);
    const std::string now = "hsim state 2\n";
    ASSERT_EQ(bytes.substr(0, now.size()), now);
    bytes.replace(0, now.size(), "hsim state 1\n");
    std::ofstream(state, std::ios::binary | std::ios::trunc) << bytes;
    const hsim::test::ArmRun before = RunArm({module, "--headless", "--frames", "5", "--load-state", state}, "before");
    EXPECT_EQ(before.status, 2) << before.log;
    EXPECT_EQ(before.log,
              "hsim: --load-state: " + state + ": not a state file of this hsim (it does not begin \"hsim state 2\")\n");
    std::filesystem::remove(state);
}

// The accesses ARMv7 faults on when their address is not word-aligned
// (plain LDR, STR and LDRH may be unaligned). The emulated core faults on
// LDREX alone: it ignores the alignment bit of the system control register,
// and a hook on each instruction of the module's code made the dots
// example half as slow again. The rest are its known gap: each row runs,
// and shows the access made as if aligned, to the end of the load.
struct AlignmentCase {
    const char* name;         // fixtures/cpu_unaligned_<name>.so
    const char* instruction;  // the instruction dumped when it faults, a pattern
    bool coreFaults;
};

const AlignmentCase kAlignments[] = {
    {"ldrex", "instruction e85[0-9a-f] 2f00 \\(Thumb-2\\)", true},
    {"ldrd", "", false},
    {"strd", "", false},
    {"ldm", "", false},
    {"stm", "", false},
    {"vldr", "", false},
    {"vstr", "", false},
    {"strex", "", false},
};

TEST(CpuFault, AnUnalignedAccessARMv7FaultsOnIsAnAlignmentFaultAtItsInstruction) {
    if (!std::filesystem::exists(FIXTURE_DIR "/cpu_unaligned_ldrd.so"))
        GTEST_SKIP() << "no ARM builds: the cross compiler (g++-arm-linux-gnueabihf) was missing at configure";
    for (const AlignmentCase& c : kAlignments) {
        SCOPED_TRACE(c.name);
        const std::string module = FIXTURE_DIR "/cpu_unaligned_" + std::string(c.name) + ".so";
        const hsim::test::ArmRun run = RunArm({module, "--headless", "--frames", "1"}, c.name);
        if (!c.coreFaults) {
            std::cout << "known gap of the emulated core: an unaligned " << c.name
                      << " runs as if aligned, where ARMv7 raises an alignment fault\n";
            // The load ran past the access to its end (it hands no module).
            EXPECT_EQ(run.status, 2) << run.log;
            EXPECT_EQ(run.log, "hsim: " + module + ": AEEMod_Load failed with 0\n")
                << "the core faults on an unaligned " << c.name << " now: move its row to those it faults on";
            continue;
        }
        EXPECT_EQ(run.status, 5) << run.log;
        EXPECT_TRUE(std::regex_search(run.log, std::regex("hsim: the applet crashed: an alignment fault \\(an unaligned "
                                                          "address the instruction may not take\\) in module load, "
                                                          "frame 0, at pc 0x[0-9a-f]+ \\(Fault\\+0x[0-9a-f]+\\)\n")))
            << run.log;
        EXPECT_TRUE(std::regex_search(run.log, std::regex("hsim:   " + std::string(c.instruction) + "\n"))) << run.log;
    }
}

}  // namespace
