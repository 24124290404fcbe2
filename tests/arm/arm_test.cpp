// The handset's own ARM builds run in build/hsim on the emulated core: the
// game and both examples draw the native builds' frames, a native
// recording replays on them, and what an ARM module does wrong (an import
// no handset has, a null read, a loop that never returns) is told as for a
// native one. The small fixtures are built by the ARM cross compiler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "arm/arm_layout.h"
#include "support/simulator/hsim_process.h"

namespace {

namespace fs = std::filesystem;
using hsim::test::HsimProcess;
using hsim::test::ReadText;
using hsim::test::RecordedHashes;

struct Outcome {
    int status;
    std::string log;  // standard output and error
};

Outcome RunHsim(const std::vector<std::string>& args, const std::string& tag,
               const std::map<std::string, std::string>& env = {}) {
    const fs::path dir = fs::temp_directory_path() / ("arm-test-" + tag + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    HsimProcess hsim;
    if (!hsim.Start(HSIM, args, dir, env)) return {-1, "hsim did not start"};
    const int status = hsim.Wait();
    Outcome run{status, ReadText(dir / "out") + ReadText(dir / "err")};
    fs::remove_all(dir);
    return run;
}

std::string Temp(const std::string& name) {
    return (fs::temp_directory_path() / ("arm-test-" + std::to_string(getpid()) + "-" + name)).string();
}

std::string Seed() {
    std::string seed = ReadText(SOURCE_DIR "/assets/demo.seed");
    while (!seed.empty() && (seed.back() == '\n' || seed.back() == ' ')) seed.pop_back();
    return seed;
}

bool HaveArmBuilds() { return fs::exists(ARM_DIR "/treasure.so") && fs::exists(FIXTURE_DIR "/null_read.so"); }

#define SKIP_WITHOUT_ARM_BUILDS()                                                                        \
    if (!HaveArmBuilds())                                                                                \
    GTEST_SKIP() << "no ARM builds: the cross compiler (g++-arm-linux-gnueabihf) was missing at configure"

struct AppletCase {
    const char* name;
    std::string native;            // the native module
    std::string arm;               // its ARM build
    std::vector<std::string> run;  // how it is run
    size_t frames;
};

std::vector<AppletCase> Applets() {
    return {
        {"game", BUILD_DIR "/treasure.so", ARM_DIR "/treasure.so",
         {"--seed", Seed(), "--input", SOURCE_DIR "/assets/demo.script"}, 925},
        {"spin", BUILD_DIR "/examples/spin.so", ARM_DIR "/spin.so", {"--seed", "7", "--frames", "90"}, 90},
        {"dots", BUILD_DIR "/examples/dots.so", ARM_DIR "/dots.so",
         {"--seed", "7", "--input", SOURCE_DIR "/examples/dots/walk.script", "--frames", "120"}, 120},
    };
}

class ArmApplet : public ::testing::TestWithParam<AppletCase> {};

TEST_P(ArmApplet, DrawsTheNativeBuildsFramesAndReplaysItsRecording) {
    SKIP_WITHOUT_ARM_BUILDS();
    const AppletCase& c = GetParam();
    const std::string nativeRecording = Temp(std::string(c.name) + "-native.txt");
    const std::string armRecording = Temp(std::string(c.name) + "-arm.txt");
    auto args = [&](const std::string& module, const std::string& record) {
        std::vector<std::string> a = {module, "--headless", "--record", record};
        a.insert(a.end(), c.run.begin(), c.run.end());
        return a;
    };
    const Outcome native = RunHsim(args(c.native, nativeRecording), std::string(c.name) + "-n");
    ASSERT_EQ(native.status, 0) << native.log;
    const Outcome arm = RunHsim(args(c.arm, armRecording), std::string(c.name) + "-a");
    ASSERT_EQ(arm.status, 0) << arm.log;
    EXPECT_NE(arm.log.find("] leaks: none\n"), std::string::npos) << arm.log;

    const auto nativeHashes = RecordedHashes(ReadText(nativeRecording));
    const auto armHashes = RecordedHashes(ReadText(armRecording));
    EXPECT_EQ(nativeHashes.size(), c.frames);
    EXPECT_EQ(armHashes, nativeHashes);

    // The native run's recording, checked frame by frame on the ARM build.
    const Outcome replay = RunHsim({c.arm, "--headless", "--replay", nativeRecording}, std::string(c.name) + "-r");
    EXPECT_EQ(replay.status, 0) << replay.log;
    fs::remove(nativeRecording);
    fs::remove(armRecording);
}

INSTANTIATE_TEST_SUITE_P(Builds, ArmApplet, ::testing::ValuesIn(Applets()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ArmModule, ImportingWhatNoHandsetHasIsRefusedWithTheNames) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome run = RunHsim({FIXTURE_DIR "/needs_stdio.so", "--headless", "--frames", "1"}, "imports");
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_NE(run.log.find("cannot load module: " FIXTURE_DIR
                           "/needs_stdio.so: imports what the handset does not have: fopen, puts\n"),
              std::string::npos)
        << run.log;
}

// The emulator is loaded when an ARM module loads, not linked: the dynamic
// loader's record of the files it opens shows it for the ARM build only;
// without it an ARM module is refused in one line, status 2.
TEST(ArmModule, OnlyAnArmModuleLoadsTheEmulatorAndWithoutItIsRefusedInOneLine) {
    SKIP_WITHOUT_ARM_BUILDS();
    const std::vector<std::string> run = {"--headless", "--gl", "null", "--frames", "2", "--seed", "1"};
    auto with = [&](const std::string& module) {
        std::vector<std::string> args = run;
        args.push_back(module);
        return args;
    };
    const Outcome native = RunHsim(with(BUILD_DIR "/treasure.so"), "load-n", {{"LD_DEBUG", "files"}});
    const Outcome arm = RunHsim(with(ARM_DIR "/treasure.so"), "load-a", {{"LD_DEBUG", "files"}});
    EXPECT_EQ(native.status, 0) << native.log;
    EXPECT_EQ(arm.status, 0) << arm.log;
    EXPECT_EQ(native.log.find("file=libunicorn.so.2"), std::string::npos);
    EXPECT_NE(arm.log.find("file=libunicorn.so.2"), std::string::npos);

    const Outcome missing =
        RunHsim(with(ARM_DIR "/treasure.so"), "load-m", {{"HSIM_UNICORN_LIBRARY", "libhsim-no-emulator.so.2"}});
    EXPECT_EQ(missing.status, 2) << missing.log;
    EXPECT_EQ(missing.log, "hsim: cannot load module: " ARM_DIR "/treasure.so: cannot load the ARM emulator "
                           "(libhsim-no-emulator.so.2: cannot open shared object file: No such file or directory): "
                           "ARM modules need it\n");
    // A native module does not need it.
    EXPECT_EQ(RunHsim(with(BUILD_DIR "/treasure.so"), "load-mn", {{"HSIM_UNICORN_LIBRARY", "libhsim-no-emulator.so.2"}})
                  .status,
              0);
}

// The game's ARM build, spoilt: each is refused in one line, status 2.
TEST(ArmModule, ABrokenArmFileIsRefusedInOneLine) {
    SKIP_WITHOUT_ARM_BUILDS();
    const std::string good = ReadText(ARM_DIR "/treasure.so");
    ASSERT_GT(good.size(), 5000u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    std::string exec = good;
    exec[16] = 2;  // ET_EXEC: a program, not a shared object
    const Case cases[] = {
        {"cut-in-headers", good.substr(0, 100), "no loadable segment"},
        {"cut-in-code", good.substr(0, 5000), "a loadable segment lies outside the file"},
        {"a-program", exec, "not an ARM shared object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Temp(std::string(c.name) + ".so");
        std::ofstream(path, std::ios::binary) << c.bytes;
        const Outcome run = RunHsim({path, "--headless", "--frames", "1"}, c.name);
        EXPECT_EQ(run.status, 2) << run.log;
        EXPECT_EQ(run.log, "hsim: cannot load module: " + path + ": " + c.says + "\n");
        fs::remove(path);
    }
}

TEST(ArmModule, ANullReadIsACrashWithThePcTheSymbolAndTheRegisters) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome run = RunHsim({FIXTURE_DIR "/null_read.so", "--headless", "--frames", "1"}, "null");
    EXPECT_EQ(run.status, 5) << run.log;
    // The read lies a few instructions into its block: its own pc is named,
    // past the function's start, with the Thumb load through r0 it is.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.log, m, std::regex("hsim: the applet crashed: an access to unmapped memory at 0x0 "
                                                         "in module load, frame 0, at pc 0x([0-9a-f]+) "
                                                         "\\(ReadThrough\\+0x[1-9a-f][0-9a-f]*\\)\n")))
        << run.log;
    const std::string pc = m[1];
    EXPECT_TRUE(std::regex_search(run.log, std::regex("hsim:   instruction 680[0-7] \\(Thumb\\)\n"))) << run.log;
    // The registers are those at that instruction.
    EXPECT_NE(run.log.find(" pc  " + std::string(8 - pc.size(), '0') + pc + "\n"), std::string::npos) << run.log;
    EXPECT_TRUE(std::regex_search(run.log, std::regex(" r0  00000000 ")));
    EXPECT_EQ(run.log.find("or in the instructions after it"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("called from AEEMod_Load"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("leaks: not checked: the applet did not finish"), std::string::npos) << run.log;
}

TEST(ArmModule, ALoopThatNeverReturnsIsCaughtByTheWatchdog) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome run = RunHsim({FIXTURE_DIR "/spin_forever.so", "--headless", "--frames", "1", "--watchdog", "1"}, "hang");
    EXPECT_EQ(run.status, 5) << run.log;
    EXPECT_TRUE(std::regex_search(run.log, std::regex("hsim: the applet hung: module load did not return within [0-9.]+ s, "
                                                      "frame 0, at pc 0x[0-9a-f]+ \\((SpinForever|AEEMod_Load)\\+0x")))
        << run.log;
}

TEST(ArmModule, VariadicCallsReadTheHandsetsArgumentsInOrder) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome run = RunHsim({FIXTURE_DIR "/prints.so", "--headless", "--frames", "1"}, "prints");
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_NE(run.log.find("] applet: -5|text|-1234567890123|beef|z|4000000000|-7\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("] applet: wide 13: -12/00ab/wide\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("AEEMod_Load failed with -1"), std::string::npos) << run.log;
    // Its initialiser ran before the load, its finaliser at the unload.
    EXPECT_NE(run.log.find("] applet: ready 42\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("] applet: unloaded after 7\n"), std::string::npos) << run.log;
}

TEST(ArmModule, AnAddressOutsideItsMemoryHandedToThePlatformIsACrashAtTheCall) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome run = RunHsim({FIXTURE_DIR "/bad_pointer.so", "--headless", "--frames", "1"}, "pointer");
    EXPECT_EQ(run.status, 5) << run.log;
    EXPECT_TRUE(std::regex_search(run.log, std::regex("hsim: the applet crashed: random: the buffer at 0x12345678 is "
                                                      "outside the applet's memory in module load, frame 0, at pc "
                                                      "0x[0-9a-f]+ \\(AEEMod_Load\\+0x[0-9a-f]+\\)")))
        << run.log;
}

// The checking GL's lines of a run, each without where the applet made the
// call: the native build's frames, the ARM build's pc.
std::string GLCheckLines(const std::string& log) {
    std::string lines;
    const std::regex line("(gl-check: [^\n]*?)( at (pc 0x[0-9a-f]+ \\([^)\n]*\\)|[^ \n]+\\+0x[^\n]*))?\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        lines += (*it)[1].str() + "\n";
    return lines;
}

// An array drawn from and texture data outside the applet's memory: the
// checking GL skips both calls and tells them, the ARM build's as the
// native build's, and the run ends with the checking GL's status.
TEST(ArmModule, ABadGLPointerIsSkippedAndToldAsTheNativeBuildsIs) {
    SKIP_WITHOUT_ARM_BUILDS();
    const std::vector<std::string> run = {"--headless", "--frames", "1", "--gl-check"};
    auto with = [&run](const std::string& module) {
        std::vector<std::string> a = {module};
        a.insert(a.end(), run.begin(), run.end());
        return a;
    };
    const Outcome native = RunHsim(with(FIXTURE_DIR "/native/gl_pointer.so"), "gl-native");
    const Outcome arm = RunHsim(with(FIXTURE_DIR "/gl_pointer.so"), "gl-arm");
    const std::string expected =
        "gl-check: glDrawArrays(GL_TRIANGLES, 0, 3) in frame 0: the vertex array (3 x GL_FLOAT, stride 0, at "
        "0x12345678) read for vertices 0 to 2 (36 bytes from byte 0) is not the applet's memory; the call is "
        "skipped\n"
        "gl-check: glTexImage2D(GL_TEXTURE_2D, 0, 6408, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0x12345678) in frame 0: "
        "its 16 bytes of data at 0x12345678 are not the applet's memory; the call is skipped\n"
        // The second draw is counted, not told again in the frame.
        "gl-check: 3 call(s) skipped, 0 GL error(s)\n";
    EXPECT_EQ(native.status, 3) << native.log;
    EXPECT_EQ(GLCheckLines(native.log), expected) << native.log;
    EXPECT_EQ(arm.status, 3) << arm.log;
    EXPECT_EQ(GLCheckLines(arm.log), expected) << arm.log;
    // Each told call ends with where the applet's code made it, as a native
    // one's ends with its frames.
    const std::regex told("the call is skipped at pc 0x[0-9a-f]+ \\(StartDrawing\\+0x[0-9a-f]+\\)\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(arm.log.begin(), arm.log.end(), told), std::sregex_iterator()), 2)
        << arm.log;
    EXPECT_EQ(arm.log.find("crashed"), std::string::npos) << arm.log;
    EXPECT_NE(arm.log.find("] leaks: none\n"), std::string::npos) << arm.log;
}

// What the checking GL does not read (a GL matrix, an EGL result) stays a
// crash at the call, and so does every bad pointer when it is off.
TEST(ArmModule, ABadGLPointerNothingChecksIsACrashAtTheCall) {
    SKIP_WITHOUT_ARM_BUILDS();
    struct Case {
        const char* name;
        const char* module;
        const char* check;
    };
    const Case cases[] = {
        {"unchecked-matrix", FIXTURE_DIR "/gl_unchecked.so", "--gl-check"},
        {"egl-result", FIXTURE_DIR "/egl_pointer.so", "--gl-check"},
        {"checks-off", FIXTURE_DIR "/gl_pointer.so", "--no-gl-check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = RunHsim({c.module, "--headless", "--frames", "1", c.check}, c.name);
        EXPECT_EQ(run.status, 5) << run.log;
        EXPECT_TRUE(std::regex_search(run.log, std::regex("hsim: the applet crashed: a platform call: the pointer "
                                                          "0x12345678 is outside the applet's memory in [^\n]*, at pc "
                                                          "0x[0-9a-f]+ \\(StartDrawing\\+0x[0-9a-f]+\\) \\(the "
                                                          "call's return address\\)")))
            << run.log;
        EXPECT_EQ(GLCheckLines(run.log), "") << run.log;
    }
}

// ---- the escape table ---------------------------------------------------------
//
// Every kind of pointer the applet hands hsim, pointed at each edge of its
// memory (tests/arm/fixtures/escape.c makes the calls): a range that ends
// exactly at the edge runs clean; one that starts inside and ends past it is
// the applet's crash at the call, status 5, with its line. The objects'
// region ends where the stack begins: a range across that edge lies in two
// regions, and is refused as well.

// Where the module's image ends: its loadable segments' top, to the page,
// read from the fixture's program headers as the loader lays them out.
uint32_t ImageEnd(const std::string& module) {
    const std::string elf = ReadText(module);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= elf.size()) std::memcpy(&v, elf.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(u32(at) & 0xffff); };
    uint32_t top = 0;
    for (uint32_t i = 0; i < u16(0x2c); ++i) {
        const size_t ph = u32(0x1c) + size_t{i} * u16(0x2a);
        if (u32(ph) == 1) top = std::max(top, u32(ph + 8) + u32(ph + 20));  // PT_LOAD: p_vaddr + p_memsz
    }
    constexpr uint32_t kPage = 4096;  // the loader's page
    return hsim::arm::kImageBase + (top + kPage - 1) / kPage * kPage;
}

struct EscapeEdge {
    const char* name;
    uint32_t end;  // the first address past the region
};

std::vector<EscapeEdge> EscapeEdges() {
    using namespace hsim::arm;
    return {{"image-end", 0},  // read from the fixture when the test runs
            {"stack-top", kStackBase + kStackBytes},
            {"heap-window-end", kHeapBase + kHeapWindow},
            {"objects-end", kObjectsBase + kObjectsBytes}};
}

constexpr uint32_t kTerminated = 0x80000000u;

// One call kind of the fixture: how many bytes its pointer names, how the
// fixture is told to make it, and what its refusal says.
struct EscapeKind {
    const char* name;
    uint32_t code;     // the fixture's kind
    uint32_t bytes;    // the extent
    bool terminated;   // a string or list whose end is its terminator
    uint32_t units;    // a count the call takes, or the units written
    bool writes;       // hsim writes it: the fixture keeps and puts back the bytes
    std::string says;  // the refusal, with %A for the address
};

std::vector<EscapeKind> EscapeKinds() {
    const std::string out = " run outside the applet's memory";
    return {
        {"device-info", 0, 64, false, 0, true, "GetDeviceInfo: 64 bytes at %A" + out},
        {"draw-text", 1, 8, false, 4, false, "DrawText: 8 bytes at %A" + out},
        {"draw-text-rect", 2, 8, false, 0, false, "DrawText: 8 bytes at %A" + out},
        {"resource-name", 3, 8, true, 8, true, "LoadResBitmap: the string at %A runs outside the applet's memory"},
        {"get-integer", 4, 16, false, 0, true, "glGetIntegerv: 16 bytes at %A" + out},
        {"read-pixels", 5, 64, false, 0, true, "glReadPixels: 64 bytes at %A" + out},
        {"gen-textures", 6, 16, false, 0, true, "glGenTextures: 16 bytes at %A" + out},
        {"load-matrix", 7, 64, false, 0, false, "glLoadMatrixx: 64 bytes at %A" + out},
        {"tex-image", 8, 64, false, 0, false, "glTexImage2D: 64 bytes at %A" + out},
        {"choose-config", 9, 12, true, 3, true,
         "eglChooseConfig: the attribute list at %A runs outside the applet's memory"},
        {"query-surface", 10, 4, false, 0, true, "eglQuerySurface: 4 bytes at %A" + out},
        {"vertex-array", 11, 36, false, 0, false, "glDrawArrays: the vertex array's 36 bytes at %A" + out},
        {"wide-format", 12, 16, false, 8, true, "wideFormat: the buffer at %A runs outside the applet's memory"},
        {"choose-config-array", 13, 16, false, 4, true, "eglChooseConfig: 16 bytes at %A" + out},
        {"element-indices", 14, 16, false, 8, false, "glDrawElements: 16 bytes at %A" + out},
        {"elements-array", 15, 36, false, 0, false, "glDrawElements: the vertex array's 36 bytes at %A" + out},
        {"read-pixels-rgb", 16, 33, false, 0, true, "glReadPixels: 33 bytes at %A" + out},
        {"read-pixels-rgb-packed", 17, 27, false, 0, true, "glReadPixels: 27 bytes at %A" + out},
        {"proc-name", 18, 8, true, 8, true, "eglGetProcAddress: the string at %A runs outside the applet's memory"},
        {"draw-text-to-end", 19, 8, true, 4, true,
         "DrawText: the wide string at %A runs outside the applet's memory"},
        {"tex-coord-array", 20, 12, false, 0, false,
         "glDrawArrays: the texture coordinate array's 12 bytes at %A" + out},
    };
}

// The script line of one row: kind `k` at `at`, keeping `keep` bytes.
std::string RowEvent(uint32_t frame, const EscapeKind& k, uint32_t at, bool fits) {
    const uint32_t keep = k.writes ? (fits ? k.bytes : k.bytes - (k.terminated ? 0 : 1)) : 0;
    const uint32_t arg = k.units | keep << 12 | (k.terminated && fits ? kTerminated : 0);
    char line[96];
    std::snprintf(line, sizeof line, "%u event 0x%x 0x%x 0x%x\n", frame, 0x7E00u + k.code, at, arg);
    return line;
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

class EscapeTable : public ::testing::TestWithParam<EscapeEdge> {};

TEST_P(EscapeTable, ARangeToTheEdgeRunsCleanAndOnePastItIsACrashAtTheCall) {
    SKIP_WITHOUT_ARM_BUILDS();
    const std::string module = FIXTURE_DIR "/escape.so";
    EscapeEdge edge = GetParam();
    if (edge.end == 0) edge.end = ImageEnd(module);
    const std::string tag = std::string("escape-") + edge.name;
    auto run = [&](const std::string& script, uint32_t frames, const std::string& name) {
        const std::string path = Temp(name + ".script");
        std::ofstream(path) << script;
        // The checking GL off: the bridge's own checks are what hold here.
        const Outcome o = RunHsim({module, "--headless", "--no-gl-check", "--input", path, "--frames",
                                   std::to_string(frames)},
                                  name);
        fs::remove(path);
        return o;
    };
    // Every exact fit in one run: each call made, and the run clean.
    std::string fits;
    uint32_t frame = 1;
    for (const EscapeKind& k : EscapeKinds()) fits += RowEvent(frame++, k, edge.end - k.bytes, true);
    const Outcome clean = run(fits, frame, tag + "-fit");
    EXPECT_EQ(clean.status, 0) << clean.log;
    for (const EscapeKind& k : EscapeKinds())
        EXPECT_NE(clean.log.find("applet: row " + std::to_string(k.code) + " at " + Hex(edge.end - k.bytes) + " held\n"),
                  std::string::npos)
            << k.name << "\n"
            << clean.log;
    EXPECT_NE(clean.log.find("] leaks: none\n"), std::string::npos) << clean.log;

    // Each range one byte past the edge (a string or list whose terminator
    // would lie past it), a run of its own.
    for (const EscapeKind& k : EscapeKinds()) {
        SCOPED_TRACE(k.name);
        const uint32_t at = edge.end - k.bytes + (k.terminated ? 0 : 1);
        const Outcome refused = run(RowEvent(1, k, at, false), 2, tag + "-" + k.name);
        EXPECT_EQ(refused.status, 5) << refused.log;
        const std::string says = std::regex_replace(k.says, std::regex("%A"), Hex(at));
        EXPECT_NE(refused.log.find("hsim: the applet crashed: " + says + " in "), std::string::npos) << refused.log;
        EXPECT_TRUE(std::regex_search(refused.log, std::regex(", at pc 0x[0-9a-f]+ \\(Call\\+0x[0-9a-f]+\\) \\(the "
                                                              "call's return address\\)\n")))
            << refused.log;
        EXPECT_EQ(refused.log.find("held"), std::string::npos) << refused.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, EscapeTable, ::testing::ValuesIn(EscapeEdges()),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(ArmModule, ItsHeapBlocksHaveTheGuardsAndTheLeakReportInItsOwnSpace) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome run = RunHsim({FIXTURE_DIR "/leaks.so", "--headless", "--frames", "1"}, "leaks");
    EXPECT_EQ(run.status, 2) << run.log;
    for (const char* line : {"] heap: block #1 (24 bytes, \"leaks.c\" line 7) overrun by 1 byte, found at the end of "
                             "the run\n",
                             "] heap: 1 fault(s) found\n", "] leak: 24 bytes, leaks.c:7, allocation #1\n"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
}

// A timer callback that is not code, refused before it runs as a native
// module's is: an address nothing is mapped at, and the module's own data
// (which holds a return: run as code, the run went on clean).
TEST(ArmModule, ATimerCallbackThatIsNotCodeIsTheAppletsCrash) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome wild = RunHsim({FIXTURE_DIR "/wild_timer.so", "--headless", "--frames", "5"}, "wild_timer");
    EXPECT_EQ(wild.status, 5) << wild.log;
    EXPECT_NE(wild.log.find("] hsim: the applet crashed: the applet's timer callback 0xdeadbeef is not code in the "
                            "frame timer, frame 1, at pc 0xdeadbeee\n"),
              std::string::npos)
        << wild.log;

    const Outcome data = RunHsim({FIXTURE_DIR "/data_timer.so", "--headless", "--frames", "5"}, "data_timer");
    EXPECT_EQ(data.status, 5) << data.log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(data.log, m,
                                  std::regex("\\] hsim: the applet crashed: the applet's timer callback 0x([0-9a-f]+) is "
                                             "not code in the frame timer, frame 1, at pc 0x([0-9a-f]+)\n")))
        << data.log;
    // Its Thumb address, in the module's image.
    const uint32_t callback = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    EXPECT_EQ(callback & 1u, 1u);
    EXPECT_EQ(std::stoul(m[2], nullptr, 16), callback & ~1u);
    EXPECT_GE(callback, hsim::arm::kImageBase);
    EXPECT_LT(callback, ImageEnd(FIXTURE_DIR "/data_timer.so"));
}

TEST(ArmModule, ATimerWithTheSameCallbackAndDataReplacesThePendingOne) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome run = RunHsim({FIXTURE_DIR "/timers.so", "--headless", "--frames", "5", "--seed", "1"}, "timers");
    EXPECT_EQ(run.status, 0) << run.log;
    // (Fire, A) at 30 ms was replaced by (Fire, A) at 10 ms; (Fire, B) is its own.
    EXPECT_NE(run.log.find("[     10 ms #     1] applet: fire A\n[     20 ms #     2] applet: fire B\n"
                           "[     20 ms #     2] run ends after frame 2 of 5: no timer is pending\n"),
              std::string::npos)
        << run.log;
}

TEST(ArmModule, EglGetProcAddressGivesWhatItGivesTheNativeBuild) {
    SKIP_WITHOUT_ARM_BUILDS();
    // The 320x240 handset offers the draw-texture and query-matrix
    // extensions; the 240x320 one none.
    for (const char* device : {"320x240", "240x320"}) {
        SCOPED_TRACE(device);
        auto answers = [&](const std::string& module) {
            const Outcome run = RunHsim({module, "--headless", "--frames", "1", "--device", device}, "procs");
            EXPECT_EQ(run.status, 2) << run.log;
            std::string lines;
            const std::regex line("applet: (\\S+ (given|none))\n");
            for (auto it = std::sregex_iterator(run.log.begin(), run.log.end(), line); it != std::sregex_iterator(); ++it)
                lines += (*it)[1].str() + "\n";
            return lines;
        };
        const std::string native = answers(FIXTURE_DIR "/native/procs.so");
        EXPECT_EQ(answers(FIXTURE_DIR "/procs.so"), native);
        EXPECT_NE(native.find("glNoSuchFunction none\n"), std::string::npos) << native;
        EXPECT_NE(native.find(std::string("glQueryMatrixxOES ") + (device == std::string("320x240") ? "given" : "none")),
                  std::string::npos)
            << native;
    }
}

// Once a window surface is on the device bitmap (kept by it past the
// applet's release of the view it was made with), what the applet writes
// into a new view of the bitmap is what Update shows, as on the native build:
// each frame's rectangle, over the GL picture.
TEST(ArmModule, PixelsWrittenAfterGLIsUpAreShownAsTheNativeBuildShowsThem) {
    SKIP_WITHOUT_ARM_BUILDS();
    auto hashes = [](const std::string& module, const std::string& tag) {
        const std::string recording = Temp(tag + ".txt");
        const Outcome run = RunHsim({module, "--headless", "--frames", "4", "--record", recording}, tag);
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find("] leaks: none\n"), std::string::npos) << run.log;
        auto got = RecordedHashes(ReadText(recording));
        fs::remove(recording);
        return got;
    };
    const auto native = hashes(FIXTURE_DIR "/native/gl_then_pixels.so", "pixels-native");
    ASSERT_EQ(native.size(), 4u);
    // Each frame's rectangle is of another shade: no frame is the last one's.
    for (auto it = std::next(native.begin()); it != native.end(); ++it)
        EXPECT_NE(it->second, std::prev(it)->second) << "frame " << it->first;
    EXPECT_EQ(hashes(FIXTURE_DIR "/gl_then_pixels.so", "pixels-arm"), native);
}

// What an applet reads back from the device bitmap after a GL swap is the
// swap's picture whatever the run keeps: a bare run reads the same corners
// as one with a screenshot or a recording, through each way to the pixels
// (the bitmap taken after a swap made holding nothing, a view held over the
// swap, the bitmap taken again later), in the native build and the ARM one.
TEST(ArmModule, PixelsReadBackAfterASwapAreTheSameWhateverTheRunKeeps) {
    SKIP_WITHOUT_ARM_BUILDS();
    const std::string screenshot = Temp("reads.png"), recording = Temp("reads.txt");
    const std::vector<std::vector<std::string>> outputs = {{}, {"--screenshot", screenshot}, {"--record", recording}};
    auto reads = [](const std::string& module, const std::vector<std::string>& output, const std::string& tag) {
        std::vector<std::string> args = {module, "--headless", "--frames", "9"};
        args.insert(args.end(), output.begin(), output.end());
        const Outcome run = RunHsim(args, tag);
        EXPECT_EQ(run.status, 0) << run.log;
        std::string lines;
        const std::regex line("applet: (frame [0-9]+ (taken|held): [0-9a-f]{6})\n");
        for (auto it = std::sregex_iterator(run.log.begin(), run.log.end(), line); it != std::sregex_iterator(); ++it)
            lines += (*it)[1].str() + "\n";
        return lines;
    };
    const std::string truth = reads(FIXTURE_DIR "/native/gl_reads_pixels.so", outputs[1], "reads-truth");
    // Frames 1, 2, 4, 5, 7, 8 read, each another swap's colour.
    const std::regex read("frame [0-9]+ (taken|held): ([0-9a-f]{6})\n");
    std::vector<std::string> colours;
    for (auto it = std::sregex_iterator(truth.begin(), truth.end(), read); it != std::sregex_iterator(); ++it)
        colours.push_back((*it)[2].str());
    ASSERT_EQ(colours.size(), 6u) << truth;
    for (size_t i = 1; i < colours.size(); ++i) EXPECT_NE(colours[i], colours[i - 1]) << truth;
    for (const std::string module : {FIXTURE_DIR "/native/gl_reads_pixels.so", FIXTURE_DIR "/gl_reads_pixels.so"})
        for (size_t o = 0; o < outputs.size(); ++o) {
            SCOPED_TRACE(module + " with output " + std::to_string(o));
            EXPECT_EQ(reads(module, outputs[o], "reads-" + std::to_string(o)), truth);
        }
    fs::remove(screenshot);
    fs::remove(recording);
}

TEST(ArmModule, StatsGiveTheInstructionsAFrameAndTheHandsetsTime) {
    SKIP_WITHOUT_ARM_BUILDS();
    const Outcome arm = RunHsim({ARM_DIR "/treasure.so", "--headless", "--frames", "30", "--seed", "1", "--stats"}, "stats");
    ASSERT_EQ(arm.status, 0) << arm.log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(arm.log, m,
                                  std::regex("ARM instructions a frame: in the applet min ([0-9]+), median ([0-9]+), "
                                             "max ([0-9]+); in total min ([0-9]+), median ([0-9]+), max ([0-9]+)\n")))
        << arm.log;
    // Every frame runs some of the game's code, and the total holds the
    // applet's (the platform's thunks are the rest).
    EXPECT_GT(std::stoull(m[1]), 100u);
    EXPECT_LE(std::stoull(m[1]), std::stoull(m[2]));
    EXPECT_LE(std::stoull(m[2]), std::stoull(m[3]));
    EXPECT_LT(std::stoull(m[2]), std::stoull(m[5]));
    // 200 MHz at 1.3 cycles: 6.5 ns an instruction.
    ASSERT_TRUE(std::regex_search(arm.log, m,
                                  std::regex("handset estimate \\(200 MHz at 1.3 cycles an instruction\\): median "
                                             "([0-9.]+) ms, max ([0-9.]+) ms a frame, of a 33.333 ms budget\n")))
        << arm.log;
    const double medianTotal = static_cast<double>(std::stoull(
        std::regex_replace(arm.log, std::regex("[\\s\\S]*in total min [0-9]+, median ([0-9]+)[\\s\\S]*"), "$1")));
    EXPECT_NEAR(std::stod(m[1]), medianTotal * 6.5e-6, 0.0015);

    const Outcome native = RunHsim({BUILD_DIR "/treasure.so", "--headless", "--frames", "30", "--seed", "1", "--stats"},
                               "stats-native");
    ASSERT_EQ(native.status, 0) << native.log;
    EXPECT_EQ(native.log.find("ARM instructions"), std::string::npos) << native.log;
}

// The applet's heap, its module's data, its objects, timers and GL, saved
// by one hsim and loaded by another: every later frame as the run that
// never stopped.
TEST(ArmModule, AStateSavedByOneHsimGoesOnInAnotherAsTheRunItWasTakenFrom) {
    SKIP_WITHOUT_ARM_BUILDS();
    const std::string state = Temp("at100.state");
    const std::string whole = Temp("whole.txt");
    const std::string loaded = Temp("loaded.txt");
    const std::vector<std::string> run = {ARM_DIR "/treasure.so", "--headless", "--seed", Seed(), "--input",
                                          SOURCE_DIR "/assets/demo.script", "--frames", "300"};
    auto with = [&run](std::vector<std::string> more) {
        more.insert(more.begin(), run.begin(), run.end());
        return more;
    };
    const Outcome save = RunHsim(with({"--frames", "100", "--save-state", state}), "save");
    ASSERT_EQ(save.status, 0) << save.log;
    const Outcome load = RunHsim(with({"--load-state", state, "--record", loaded}), "load");
    ASSERT_EQ(load.status, 0) << load.log;
    EXPECT_NE(load.log.find("state: " + state + " loaded; the run goes on from frame 100\n"), std::string::npos)
        << load.log;
    const Outcome straight = RunHsim(with({"--record", whole}), "whole");
    ASSERT_EQ(straight.status, 0) << straight.log;
    const auto after = hsim::test::RecordedHashesAfter(ReadText(whole), 100);
    EXPECT_EQ(after.size(), 200u);
    EXPECT_EQ(hsim::test::RecordedHashesAfter(ReadText(loaded), 100), after);
    for (const std::string& f : {state, whole, loaded}) fs::remove(f);
}

}  // namespace
