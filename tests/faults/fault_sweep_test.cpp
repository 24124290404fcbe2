// The sweep: runs of the shipped module on real Mesa in which exactly one
// platform request fails: each allocation of start-up in turn, each
// create-instance, each display bring-up step, each timer request and each
// resource. Every run must end cleanly: its exit status, an empty leak
// report, the one "applet:  *** " line the failure calls for, and no GL or EGL call
// through the objects the applet released.
#include <gtest/gtest.h>

#include <map>

#include "common/exit_status.h"
#include "common/log.h"
#include "gfx/graphics_factory.h"
#include "gfx/layers/stray_calls.h"
#include "loop/simulator.h"
#include "objects/resource_folder.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

// Counts the frames that reach the screen: each frame from the first one the
// applet presented (the game swaps in every frame).
class ShownCounter : public FrameSink {
public:
    bool WantsFrame(uint64_t) override { return true; }
    void OnFrame(const Frame&) override { ++shown; }
    uint64_t shown = 0;
};

// Nothing to wait for: the run goes from timer to timer in virtual time.
class NoInput : public FrontEnd {
public:
    bool RealTime() const override { return false; }
    bool WaitEvents(int64_t, std::vector<InputEvent>&) override { return true; }
    bool WantsFrame(uint64_t) override { return false; }
    void OnFrame(const Frame&) override {}
};

struct Outcome {
    int status = -1;
    std::vector<std::string> log;
    uint64_t frames = 0;
    uint64_t shown = 0;
    uint64_t allocations = 0;
    uint64_t resourceRequests = 0;
    StrayCalls stray;
    BringUpFault unreached = BringUpFault::kNone;  // the graphics' at the end
    std::map<uint64_t, std::string> tagOfSerial;  // start-up blocks by serial

    bool Has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    // The module's failure lines: "applet:  *** " lines other than the two it
    // prints on every start.
    std::vector<std::string> Failures() const {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.starts_with("applet:  *** ") && !line.starts_with("applet:  *** Width ") && !line.starts_with("applet:  *** ES version"))
                out.push_back(line);
        return out;
    }
    std::string Text() const {
        std::string text;
        for (const auto& line : log) text += line + "\n";
        return text;
    }
};

constexpr uint64_t kFrames = 3;

class FaultSweep : public ::testing::Test {
protected:
    test::LogCapture log;

    // One run of `frames` frames with the faults of `config` (and of
    // `options`, for the graphics).
    static Outcome Run(RunConfig config, const GraphicsOptions& options = {}) {
        Log::Get().SetCapture(false);
        Log::Get().SetCapture(true);
        Outcome outcome;
        std::string error;
        std::unique_ptr<Graphics> graphics = CreateGraphics(options, &error);
        EXPECT_TRUE(graphics) << error;
        if (!graphics) return outcome;
        ShownCounter shown;
        graphics->SetFrameSink(&shown);
        const StrayCalls strayBefore = StrayCallCounts();
        config.modulePath = TREASURE_SO;
        config.seed = 1;
        config.frames = kFrames;
        VirtualClock clock;
        NoInput input;
        ResourceFolder resources(RESOURCE_DIR);
        {
            Simulator sim(std::move(config), clock, input, graphics.get(),
                          [&](const char* file, uint16_t id, uint32_t type) {
                              return resources.LoadBitmap(file, id, type);
                          });
            if (sim.Start()) {
                for (const BlockRecord& block : sim.services().allocator.LiveBlocks())
                    outcome.tagOfSerial[block.serial] = block.file;
                while (sim.Step()) {
                }
            }
            outcome.status = sim.Finish();
            outcome.frames = sim.FramesRun();
            outcome.allocations = sim.services().allocator.Stats().allocations;
            outcome.resourceRequests = sim.shellHost().ResourceRequests();
        }
        graphics->SetFrameSink(nullptr);
        outcome.unreached = graphics->UnreachedFault();
        outcome.shown = shown.shown;
        const StrayCalls strayAfter = StrayCallCounts();
        outcome.stray = {strayAfter.gl - strayBefore.gl, strayAfter.egl - strayBefore.egl};
        outcome.log = Log::Get().Captured();
        return outcome;
    }

    // What every run must show, whatever failed.
    static void ExpectClean(const Outcome& run, const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(run.stray.gl, 0u) << run.Text();
        EXPECT_EQ(run.stray.egl, 0u) << run.Text();
        if (run.status == kExitOk || run.status == kExitNoFrame) {
            EXPECT_TRUE(run.Has("leaks: none")) << run.Text();
        }
        for (const auto& line : run.log) EXPECT_FALSE(line.starts_with("leak") && line != "leaks: none") << line;
        // The guarded heap finds nothing wrong in the game on any path: its
        // only heap lines are the figures and the refusals asked for.
        for (const auto& line : run.log) {
            if (line.starts_with("heap: ")) {
                EXPECT_TRUE(line.starts_with("heap: peak ") || line.starts_with("heap: allocation #")) << line;
            }
        }
    }
};

TEST_F(FaultSweep, ANormalRunDrawsEveryFrameAndLeavesNothing) {
    const Outcome run = Run({});
    ExpectClean(run, "no fault");
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_EQ(run.shown, kFrames);
    EXPECT_TRUE(run.Failures().empty()) << run.Text();
    EXPECT_GT(run.allocations, 10u);
}

TEST_F(FaultSweep, EachStartUpAllocationFailingInTurn) {
    const Outcome normal = Run({});
    ASSERT_EQ(normal.status, kExitOk);
    ASSERT_EQ(normal.tagOfSerial.size(), normal.allocations) << "every start-up block lives until the end";
    for (uint64_t k = 1; k <= normal.allocations; ++k) {
        RunConfig config;
        config.failAlloc = k;
        const Outcome run = Run(config);
        const std::string tag = normal.tagOfSerial.at(k);
        const std::string what = "allocation #" + std::to_string(k) + " (" + tag + ")";
        ExpectClean(run, what);
        if (tag == "AEEModGen") {
            // The module object: the entry says no memory; nothing more runs.
            EXPECT_EQ(run.status, kExitUsage) << what;
            EXPECT_TRUE(run.Has(std::string("hsim: ") + TREASURE_SO + ": AEEMod_Load failed with 2")) << run.Text();
            EXPECT_TRUE(run.Failures().empty()) << run.Text();
        } else if (tag == "AEEAppGen") {
            // The applet record: creation fails, before the game says anything.
            EXPECT_EQ(run.status, kExitUsage) << what;
            EXPECT_TRUE(run.Has(std::string("hsim: ") + TREASURE_SO + ": creating the applet (class 0xA0000001) failed with 1"))
                << run.Text();
            EXPECT_TRUE(run.Failures().empty()) << run.Text();
        } else {
            // A game block: one line names the object, and the game stays
            // idle, drawing nothing, until it is released.
            EXPECT_EQ(run.status, kExitOk) << what << "\n" << run.Text();
            const auto failures = run.Failures();
            ASSERT_EQ(failures.size(), 1u) << what << "\n" << run.Text();
            EXPECT_TRUE(failures[0].starts_with("applet:  *** Out of memory: ")) << failures[0];
            EXPECT_EQ(run.frames, kFrames) << what;
            EXPECT_EQ(run.shown, 0u) << what;
        }
    }
}

TEST_F(FaultSweep, EachCreateInstanceFailing) {
    {
        RunConfig config;
        config.faults.failCreate = CreateFault::kDisplay;
        const Outcome run = Run(config);
        ExpectClean(run, "display");
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_TRUE(run.Has(std::string("hsim: ") + TREASURE_SO + ": creating the applet (class 0xA0000001) failed with 1")) << run.Text();
        EXPECT_TRUE(run.Failures().empty()) << run.Text();
        EXPECT_EQ(run.allocations, 2u);  // the module object and the record, both freed
    }
    for (const CreateFault fault : {CreateFault::kGL, CreateFault::kEGL}) {
        RunConfig config;
        config.faults.failCreate = fault;
        const Outcome run = Run(config);
        const std::string what = fault == CreateFault::kGL ? "gl" : "egl";
        ExpectClean(run, what);
        EXPECT_EQ(run.status, kExitOk) << what;
        EXPECT_TRUE(run.Failures().empty()) << what << "\n" << run.Text();  // they print nothing
        EXPECT_EQ(run.frames, kFrames) << what;
        EXPECT_EQ(run.shown, 0u) << what;
    }
}

TEST_F(FaultSweep, EachBringUpStepFailing) {
    const struct {
        BringUpFault step;
        const char* line;  // null: the game never reaches the step
        bool initialized;  // eglInitialize had succeeded: the version was printed
    } kCases[] = {
        {BringUpFault::kGetDisplay, "applet:  *** eglGetDisplay failed", false},
        {BringUpFault::kInitialize, "applet:  *** eglInitialize failed", false},
        {BringUpFault::kGetConfigs, "applet:  *** eglGetConfigs failed", true},
        {BringUpFault::kChooseConfig, nullptr, true},  // the game takes eglGetConfigs' way
        {BringUpFault::kDeviceBitmap, "applet:  *** IDISPLAY_GetDeviceBitmap failed", true},
        {BringUpFault::kQueryInterface, "applet:  *** IBITMAP_QueryInterface failed", true},
        {BringUpFault::kCreateWindowSurface, "applet:  *** eglCreateWindowSurface failed", true},
        {BringUpFault::kCreateContext, "applet:  *** eglCreateContext failed", true},
        {BringUpFault::kMakeCurrent, "applet:  *** eglMakeCurrent failed", true},
    };
    static_assert(std::size(kCases) == kBringUpFaultNames.size());
    for (const auto& c : kCases) {
        GraphicsOptions options;
        options.bringUpFault = c.step;
        const Outcome run = Run({}, options);
        const std::string what = c.line ? c.line : "never reached";
        ExpectClean(run, what);
        EXPECT_EQ(run.status, kExitOk) << what;
        if (!c.line) {
            // The run goes on undisturbed, and the graphics knows the fault never came.
            EXPECT_TRUE(run.Failures().empty()) << run.Text();
            EXPECT_EQ(run.unreached, c.step);
            EXPECT_EQ(run.shown, kFrames);
            continue;
        }
        EXPECT_EQ(run.unreached, BringUpFault::kNone) << what;
        EXPECT_EQ(run.Failures(), std::vector<std::string>{c.line}) << run.Text();
        bool version = false;
        for (const auto& line : run.log) version = version || line.starts_with("applet:  *** ES version ");
        EXPECT_EQ(version, c.initialized) << c.line;
        EXPECT_EQ(run.frames, kFrames) << c.line;
        EXPECT_EQ(run.shown, 0u) << c.line;
    }
}

TEST_F(FaultSweep, EachTimerRequestFailingEndsTheFramesThereAndTheRun) {
    for (uint64_t n = 1; n <= kFrames; ++n) {
        RunConfig config;
        config.faults.failTimer = n;
        const Outcome run = Run(config);
        const std::string what = "timer request #" + std::to_string(n);
        ExpectClean(run, what);
        // The first refused leaves the applet no frame at all.
        EXPECT_EQ(run.status, n == 1 ? kExitNoFrame : kExitOk) << what;
        EXPECT_EQ(run.Failures(), std::vector<std::string>{"applet:  *** SetTimer failed"}) << run.Text();
        // Request n follows frame n-1; no frame runs after it, and with no
        // timer pending and no input to come the run ends by itself.
        EXPECT_EQ(run.frames, n - 1) << what;
        EXPECT_EQ(run.shown, n - 1) << what;
        EXPECT_TRUE(run.Has("run ends after frame " + std::to_string(n - 1) + " of " + std::to_string(kFrames) +
                            ": no timer is pending"))
            << run.Text();
    }
}

TEST_F(FaultSweep, EachResourceMissingInTurn) {
    const Outcome normal = Run({});
    ASSERT_GT(normal.resourceRequests, 0u);
    for (uint64_t n = 1; n <= normal.resourceRequests; ++n) {
        RunConfig config;
        config.faults.failResource = n;
        const Outcome run = Run(config);
        const std::string what = "resource request #" + std::to_string(n);
        ExpectClean(run, what);
        // A missing texture leaves its model untextured; the game plays on.
        EXPECT_EQ(run.status, kExitOk) << what;
        EXPECT_TRUE(run.Failures().empty()) << run.Text();
        EXPECT_EQ(run.shown, kFrames) << what;
    }
}

TEST_F(FaultSweep, HeapLimitsBelowThePeak) {
    const Outcome normal = Run({});
    ASSERT_EQ(normal.status, kExitOk);
    // Every limit refuses some allocation of start-up: each run reports its
    // one failure and cleans up.
    for (const uint64_t limit : {0ull, 100ull, 4'000ull, 8'000ull, 16'000ull, 24'000ull, 29'000ull}) {
        RunConfig config;
        config.heapLimit = limit;
        const Outcome run = Run(config);
        const std::string what = "--heap-limit " + std::to_string(limit);
        ExpectClean(run, what);
        if (run.status == kExitOk) {
            const auto failures = run.Failures();
            ASSERT_EQ(failures.size(), 1u) << run.Text();
            EXPECT_TRUE(failures[0].starts_with("applet:  *** Out of memory: ")) << failures[0];
        } else {
            EXPECT_EQ(run.status, kExitUsage) << what;
        }
    }
}

}  // namespace
}  // namespace hsim
