// Each example of examples/, as the build tree built it with the kit, run in
// build/hsim (with its input script, if it has one) and compared with its
// golden frames in tests/golden/examples/. e2e_tests --rebaseline (make
// rebaseline) writes the current frames there instead, with the Mesa build
// that drew them: review them before committing. And each example under
// hsim's fault options: what it cannot have, it says in one line and stops
// drawing, with nothing leaked, no crash and no call through what it gave
// back; what it does not use changes none of its frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "example_frames.h"
#include "support/png_reader.h"
#include "support/simulator/hsim_process.h"

namespace e2e {
void PrintTo(const Example& example, std::ostream* os) { *os << example.name; }
}  // namespace e2e

namespace {

namespace fs = std::filesystem;

fs::path Script(const e2e::Example& example) {
    return example.script.empty() ? fs::path() : fs::path(EXAMPLES_SOURCE_DIR) / example.script;
}

class ExampleGolden : public ::testing::TestWithParam<e2e::Example> {};

TEST_P(ExampleGolden, RunsCleanlyAndMatchesItsGoldenFrames) {
    const std::string name = GetParam().name;
    const fs::path dir = fs::temp_directory_path() / ("e2e-example-" + name + "-" + std::to_string(getpid()));
    const int status = e2e::RunExample(HSIM, fs::path(EXAMPLES_DIR) / (name + ".so"), dir, Script(GetParam()));
    const std::string log = e2e::ReadText(dir / "log");
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("] leaks: none\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("] applet: "), std::string::npos) << "the example said something went wrong: " << log;
    const fs::path golden = fs::path(GOLDEN_DIR) / "examples" / name;
    if (e2e::gRebaseline) {
        const std::string error = e2e::Rebaseline(dir, golden);
        fs::remove_all(dir);
        ASSERT_TRUE(error.empty()) << error;
        GTEST_SKIP() << "golden frames rewritten in " << golden << "; review them before committing";
    }
    std::string how;
    const std::string faults = e2e::CompareWithGoldens(dir, golden, &how);
    EXPECT_TRUE(faults.empty()) << faults << "(compared " << how << ")";
    std::printf("%s: golden frames compared %s\n", name.c_str(), how.c_str());
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleGolden, ::testing::ValuesIn(e2e::Examples()),
                         [](const auto& param) { return param.param.name; });

struct FaultCase {
    const char* example;
    const char* options;
    const char* says;  // the example's one line about it; empty: it says nothing
    int lastFrame;     // the run's last frame
};

const FaultCase kFaultCases[] = {
    {"dots", "--fail-alloc 1", "dots: no memory for 180 cells", 0},
    {"dots", "--fail-create display", "dots: no display", 0},
    {"dots", "--fail-egl devicebitmap", "dots: no device bitmap", 0},
    {"dots", "--fail-egl queryinterface", "dots: no 24-bit view of the screen", 0},
    {"dots", "--fail-timer 1", "dots: no frame timer", 0},
    {"dots", "--fail-timer 40", "dots: no timer for the next frame", 39},
    {"dots", "--screen 16x16", "dots: the screen has no room for a dot", 0},
    {"dots", "--fail-create gl", "", 75},
    {"dots", "--fail-resource 1", "", 75},
    {"spin", "--fail-create gl", "spin: no display, GL or EGL", 0},
    {"spin", "--fail-egl createwindowsurface", "spin: no window surface or context", 0},
    {"spin", "--fail-resource 1", "spin: no texture in spin.bar", 75},
    {"spin", "--fail-timer 2", "", 1},
};

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.example << " " << c.options; }

class ExampleFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ExampleFault, SaysWhatItLacksAndEndsCleanly) {
    const FaultCase& c = GetParam();
    const e2e::Example* example = nullptr;
    for (const e2e::Example& e : e2e::Examples())
        if (e.name == c.example) example = &e;
    ASSERT_NE(example, nullptr) << c.example;
    const fs::path dir = fs::temp_directory_path() / ("e2e-fault-" + example->name + "-" + std::to_string(getpid()));
    const int status = e2e::RunExample(HSIM, fs::path(EXAMPLES_DIR) / (example->name + ".so"), dir, Script(*example),
                                       c.options);
    const std::string log = e2e::ReadText(dir / "log");
    // An example that never got to its first frame ran no frame (6), and
    // the end line says how far short of --frames the run fell.
    EXPECT_EQ(status, c.lastFrame == 0 ? 6 : 0) << log;
    EXPECT_NE(log.find("] leaks: none\n"), std::string::npos) << log;
    const int frames = e2e::ExampleFrames().back();
    const std::string end = "] run ends after frame " + std::to_string(c.lastFrame) +
                            (c.lastFrame < frames ? " of " + std::to_string(frames) : std::string()) + ": ";
    EXPECT_NE(log.find(end), std::string::npos) << log;
    EXPECT_EQ(log.find("graphics: the applet made"), std::string::npos) << log;
    EXPECT_EQ(log.find("gl-check: "), std::string::npos) << log;
    if (*c.says) {
        EXPECT_NE(log.find(std::string("] applet: ") + c.says + "\n"), std::string::npos) << log;
        EXPECT_EQ(Count(log, "] applet: "), 1u) << log;
    } else {
        EXPECT_EQ(log.find("] applet: "), std::string::npos) << log;
    }
    // A whole run that met nothing it uses draws the frames it draws without the fault.
    if (!*c.says && c.lastFrame == e2e::ExampleFrames().back()) {
        std::string how;
        const std::string faults =
            e2e::CompareWithGoldens(dir, fs::path(GOLDEN_DIR) / "examples" / example->name, &how);
        EXPECT_TRUE(faults.empty()) << faults << "(compared " << how << ")";
    }
    if (!HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFault, ::testing::ValuesIn(kFaultCases), [](const auto& param) {
    std::string name = std::string(param.param.example) + "_";
    for (const char* p = param.param.options; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        else if (name.back() != '_') name += '_';
    return name;
});

// Each example saved at frame 40 and loaded by another hsim draws the
// frames after it as the run that never stopped: its heap, its data, its
// objects and its GL went into the file and came back.
class ExampleState : public ::testing::TestWithParam<e2e::Example> {};

TEST_P(ExampleState, ASavedStateGoesOnInAnotherProcessAsTheRunDid) {
    const e2e::Example& example = GetParam();
    const fs::path base = fs::temp_directory_path() / ("e2e-state-" + example.name + "-" + std::to_string(getpid()));
    const fs::path module = fs::path(EXAMPLES_DIR) / (example.name + ".so");
    const fs::path state = base.string() + ".state";
    const std::string input = Script(example).empty() ? "" : " --input '" + Script(example).string() + "'";
    const std::string save = std::string("'") + HSIM + "' --headless --seed 1 --frames 40" + input +
                             " --save-state '" + state.string() + "' '" + module.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(save.c_str()), 0) << save;
    const std::string recordWhole = " --record '" + (base / "whole" / "run.txt").string() + "'";
    const std::string recordLoaded = " --record '" + (base / "loaded" / "run.txt").string() + "'";
    ASSERT_EQ(e2e::RunExample(HSIM, module, base / "whole", Script(example), recordWhole), 0)
        << e2e::ReadText(base / "whole" / "log");
    ASSERT_EQ(e2e::RunExample(HSIM, module, base / "loaded", Script(example),
                              "--load-state '" + state.string() + "'" + recordLoaded),
              0)
        << e2e::ReadText(base / "loaded" / "log");
    EXPECT_NE(e2e::ReadText(base / "loaded" / "log").find("loaded; the run goes on from frame 40"), std::string::npos);
    // Every frame after 40 hashes as the run's that never stopped.
    const auto wholeHashes = hsim::test::RecordedHashesAfter(e2e::ReadText(base / "whole" / "run.txt"), 40);
    EXPECT_EQ(wholeHashes.size(), 35u);
    EXPECT_EQ(hsim::test::RecordedHashesAfter(e2e::ReadText(base / "loaded" / "run.txt"), 40), wholeHashes);
    int compared = 0;
    for (int frame : e2e::ExampleFrames()) {
        if (frame <= 40) continue;
        hsim::RgbImage whole, loaded;
        std::string error;
        ASSERT_TRUE(hsim::ReadPng((base / "whole" / e2e::FrameName(frame)).string(), &whole, &error)) << error;
        ASSERT_TRUE(hsim::ReadPng((base / "loaded" / e2e::FrameName(frame)).string(), &loaded, &error)) << error;
        EXPECT_EQ(whole.rgb, loaded.rgb) << example.name << " frame " << frame;
        ++compared;
    }
    EXPECT_GT(compared, 0);
    fs::remove_all(base);
    fs::remove(state);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleState, ::testing::ValuesIn(e2e::Examples()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
