// The demo run in build/hsim, frame by frame: compared with the golden frames
// in tests/golden, repeated to show a run replays exactly, and checked for
// what a player must see. Run with --rebaseline to write the current frames
// as the new golden ones, with the Mesa build that drew them (and review
// them before committing).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "example_frames.h"
#include "golden_compare.h"
#include "outputs/png_file.h"
#include "running_mesa.h"
#include "support/png_reader.h"
#include "support/run_tool.h"

namespace {

namespace fs = std::filesystem;

using e2e::gRebaseline;

// Frames of the demo that are kept as golden frames.
constexpr int kEvery = 5;
const std::vector<int> kGoldenFrames = {30, 120, 240, 480, 720, 900, 925};

using tooltest::ShellQuote;

using e2e::FrameName;
using e2e::ReadText;

// Runs the demo headless, writing every kEvery-th frame into `dir`; returns
// hsim's exit status, with its log in dir/log.
int RunDemo(const fs::path& dir, const std::vector<std::string>& extra = {}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string seed = ReadText(DEMO_SEED_FILE);
    while (!seed.empty() && (seed.back() == '\n' || seed.back() == ' ')) seed.pop_back();
    std::string command = ShellQuote(HSIM) + " --headless --seed " + seed + " --input " + ShellQuote(DEMO_SCRIPT) +
                          " --png-dir " + ShellQuote(dir.string()) + " --every " + std::to_string(kEvery);
    for (const auto& e : extra) command += " " + ShellQuote(e);
    command += " >" + ShellQuote((dir / "log").string()) + " 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

hsim::RgbImage Load(const fs::path& path) {
    hsim::RgbImage image;
    std::string error;
    EXPECT_TRUE(hsim::ReadPng(path.string(), &image, &error)) << error;
    return image;
}

class DemoRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("e2e-demo-" + std::to_string(getpid()));
        status_ = RunDemo(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path dir_;
    static int status_;
};

fs::path DemoRun::dir_;
int DemoRun::status_ = -1;

TEST_F(DemoRun, EndsCleanlyWithNoLeakAndNoAllocationDuringFrames) {
    ASSERT_EQ(status_, 0) << ReadText(dir_ / "log");
    const std::string log = ReadText(dir_ / "log");
    EXPECT_NE(log.find("leaks: none"), std::string::npos) << log;
    EXPECT_NE(log.find(", 0 during frames"), std::string::npos) << log;
}

const fs::path kMesaVersionFile = fs::path(GOLDEN_DIR) / "mesa-version.txt";

TEST_F(DemoRun, MatchesTheGoldenFrames) {
    ASSERT_EQ(status_, 0) << ReadText(dir_ / "log");
    std::string mesaError;
    const std::optional<e2e::MesaBuild> running = e2e::RunningMesa(&mesaError);
    if (gRebaseline) {
        ASSERT_TRUE(running) << "cannot record the Mesa build of the new golden frames: " << mesaError;
        for (int frame : kGoldenFrames)
            fs::copy_file(dir_ / FrameName(frame), fs::path(GOLDEN_DIR) / FrameName(frame),
                          fs::copy_options::overwrite_existing);
        std::ofstream(kMesaVersionFile) << e2e::MesaBuildText(*running);
        GTEST_SKIP() << "golden frames and " << kMesaVersionFile.filename() << " rewritten in " << GOLDEN_DIR
                     << "; review them before committing";
    }
    // Bit-identical on the Mesa build the golden frames were drawn with;
    // another build may round a few edge pixels differently, which the
    // tolerance absorbs.
    const std::optional<e2e::MesaBuild> recorded =
        fs::exists(kMesaVersionFile) ? e2e::ParseMesaBuild(ReadText(kMesaVersionFile)) : std::nullopt;
    const e2e::Comparison comparison = e2e::ChooseComparison(recorded, running, mesaError);
    RecordProperty("comparison", comparison.strict ? "exact" : "tolerant");
    RecordProperty("comparison_reason", comparison.why);
    std::printf("golden frames compared %s: %s\n", comparison.strict ? "exactly" : "with tolerance",
                comparison.why.c_str());
    int exact = 0;
    for (int frame : kGoldenFrames) {
        SCOPED_TRACE(FrameName(frame));
        const fs::path golden = fs::path(GOLDEN_DIR) / FrameName(frame);
        ASSERT_TRUE(fs::exists(golden)) << golden << " is missing: run e2e_tests --rebaseline";
        const hsim::RgbImage image = Load(golden);
        const e2e::Difference d = e2e::Compare(Load(dir_ / FrameName(frame)), image);
        const std::string fault = e2e::Judge(d, int64_t{image.width} * image.height, comparison.strict);
        EXPECT_TRUE(fault.empty()) << fault << " (compared " << (comparison.strict ? "exactly: " : "with tolerance: ")
                                   << comparison.why << ")";
        exact += d.sameSize && d.changed == 0;
    }
    RecordProperty("exact_frames", exact);
    std::printf("%d of %zu frames bit-identical with the golden frames\n", exact, kGoldenFrames.size());
}

TEST_F(DemoRun, ReplaysFrameForFrame) {
    ASSERT_EQ(status_, 0);
    const fs::path again = dir_.string() + "-again";
    ASSERT_EQ(RunDemo(again), 0) << ReadText(again / "log");
    for (int frame = kEvery;; frame += kEvery) {
        if (!fs::exists(dir_ / FrameName(frame))) {
            EXPECT_FALSE(fs::exists(again / FrameName(frame)));
            EXPECT_GT(frame, kGoldenFrames.back()) << "the demo ended early";
            break;
        }
        SCOPED_TRACE(FrameName(frame));
        const auto a = Load(dir_ / FrameName(frame));
        const auto b = Load(again / FrameName(frame));
        EXPECT_TRUE(a.width == b.width && a.height == b.height && a.rgb == b.rgb);
    }
    fs::remove_all(again);
}

// What a player must see in every frame: sky above the horizon, water
// below, and the count in the top-left corner over the sky.
TEST_F(DemoRun, EveryFrameShowsSkyWaterAndTheCount) {
    ASSERT_EQ(status_, 0);
    for (int frame : kGoldenFrames) {
        SCOPED_TRACE(FrameName(frame));
        const auto image = Load(dir_ / FrameName(frame));
        ASSERT_EQ(image.width, 240);
        ASSERT_EQ(image.height, 320);
        auto at = [&](int x, int y) { return &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3]; };
        // Sky: a light blue well above the horizon, right of the text.
        const uint8_t* sky = at(200, 60);
        EXPECT_GT(sky[2], 180);
        EXPECT_GT(sky[2], sky[0] + 60);
        // Water: a darker blue near the bottom.
        const uint8_t* water = at(120, 300);
        EXPECT_GT(water[2], water[0]);
        EXPECT_LT(water[2], sky[2]);
        // The count: light and dark text pixels near (5, 5) that the sky alone
        // does not have.
        int bright = 0, dark = 0;
        for (int y = 5; y < 20; ++y)
            for (int x = 5; x < 90; ++x) {
                const uint8_t* p = at(x, y);
                bright += p[0] > 230 && p[1] > 230 && p[2] > 230;
                dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
            }
        EXPECT_GT(bright, 40);
        EXPECT_GT(dark, 20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--rebaseline") gRebaseline = true;
    return RUN_ALL_TESTS();
}
