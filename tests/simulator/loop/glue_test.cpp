// The shipped module's glue, loaded as hsim loads it and run on the
// simulator's own shell, timers and utility table (with a fake Graphics).
#include <gtest/gtest.h>

#include "common/exit_status.h"
#include "loop/module_library.h"
#include "loop/simulator.h"
#include "objects/bitmap.h"
#include "objects/object.h"
#include "support/simulator/fake_graphics.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

using test::FakeGraphics;
using test::LogCapture;
using test::GreyBitmap;
using test::ScriptedFrontEnd;


// Counts through the process-wide registry, so a zero also rules out objects left by anything else
// in this process, not just the fixture at hand.
int Live(ObjectKind kind) { return ObjectRegistry::Process().Count(kind); }

// The platform pieces without a run, for calling the entry directly.
class EntryTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can use library
    // without checking it.
    void SetUp() override {
        std::string error;
        library = ModuleLibrary::Open(TREASURE_SO, &error);
        ASSERT_TRUE(library) << error;
    }
    LogCapture log;
    PlatformServices services{1};
    // Members are destroyed in reverse order: library goes first, then host, and only then the
    // timers, clock and graphics that host was built on. A test must therefore release its module
    // before it ends, while the module's code is still loaded.
    ServicesScope scope{services};
    TimerQueue timers;
    VirtualClock clock;
    FakeGraphics graphics{240, 320};
    ShellHost host{{}, timers, clock, &graphics, GreyBitmap};
    std::unique_ptr<ModuleLibrary> library;
};

// Refusals come first and must leave no trace, so the counts after the successful load start from
// a known state: no allocations and one shell reference, the host's own.
TEST_F(EntryTest, EntryRefusesMissingArgumentsAndLoadsWithAll) {
    Shell* shell = host.shell();
    const UtilityTable* util = GetUtilityTable();
    Module* module = nullptr;
    AEEModLoadFn entry = library->Entry();
    EXPECT_EQ(entry(nullptr, util, &module), 1);
    EXPECT_EQ(entry(shell, util, nullptr), 1);
    module = reinterpret_cast<Module*>(&host);  // the slot is cleared first
    EXPECT_EQ(entry(shell, nullptr, &module), 1);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(services.allocator.Stats().allocations, 0u);
    EXPECT_EQ(host.References(), 1u);

    ASSERT_EQ(entry(shell, util, &module), 0);
    ASSERT_NE(module, nullptr);
    // The loaded module holds one reference on the shell, taking the count from 1 to 2. Its
    // release below has to give back both this reference and its single block.
    EXPECT_EQ(host.References(), 2u);
    const auto live = services.allocator.LiveBlocks();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].file, "AEEModGen");
    EXPECT_EQ(module->ops->Release(module), 0u);
    EXPECT_EQ(host.References(), 1u);
    EXPECT_TRUE(services.allocator.LiveBlocks().empty());
}

// The applet slot starts out non-null, so finding it null afterwards shows that the failed
// creation cleared it. The counts must equal those of a module just loaded: one block, two shell
// references.
TEST_F(EntryTest, CreationOfAnotherClassFailsAndTakesNothing) {
    Module* module = nullptr;
    ASSERT_EQ(library->Entry()(host.shell(), GetUtilityTable(), &module), 0);
    Applet* applet = reinterpret_cast<Applet*>(&host);
    EXPECT_EQ(module->ops->CreateInstance(module, host.shell(), PF_CLASS_APPLET + 1, &applet), 1);
    EXPECT_EQ(applet, nullptr);
    EXPECT_EQ(services.allocator.Stats().liveBlocks, 1u);  // the module alone
    EXPECT_EQ(host.References(), 2u);
    EXPECT_EQ(Live(ObjectKind::kDisplay), 0);
    module->ops->Release(module);
}

class GlueRunTest : public ::testing::Test {
protected:
    RunConfig Config(std::optional<uint64_t> frames) {
        RunConfig config;
        config.modulePath = TREASURE_SO;
        config.seed = 3;
        config.frames = frames;
        return config;
    }
    LogCapture log;
    VirtualClock clock;
    ScriptedFrontEnd frontEnd;
    FakeGraphics graphics{240, 320};
};

TEST_F(GlueRunTest, StartUpLogsTheScreenSizeTheShellReports) {
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{240, 320}, {176, 208}}) {
        // Capture is restarted for each size; a "leaks: none" line kept from the first run would
        // otherwise satisfy the check on the second.
        Log::Get().SetCapture(false);
        Log::Get().SetCapture(true);
        RunConfig config = Config(1);
        config.screen = {w, h};
        Simulator sim(config, clock, frontEnd, &graphics, GreyBitmap);
        EXPECT_EQ(sim.Run(), kExitOk);
        EXPECT_TRUE(log.Has("applet:  *** Width " + std::to_string(w) + ", Height " + std::to_string(h)));
        EXPECT_TRUE(log.Has("leaks: none"));
    }
}

// Events are sent straight to the started applet and no frame is stepped, so each result depends
// on the event alone and not on a timer. A press of a key code with no name here still counts as
// handled.
TEST_F(GlueRunTest, EventResults) {
    Simulator sim(Config(std::nullopt), clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    struct Case {
        uint32_t code;
        uint32_t param1;
        bool handled;
    } cases[] = {
        {PF_EVT_START, 0, true},         {PF_EVT_STOP, 0, true},
        {PF_EVT_SUSPEND, 0, true},       {PF_EVT_RESUME, 0, true},
        {PF_EVT_ACK8, 0, true},          {PF_EVT_KEY_PRESS, PF_KEY_UP, true},
        {PF_EVT_KEY_RELEASE, PF_KEY_UP, true}, {PF_EVT_KEY_PRESS, 0xE063, true},
        {0x100, 0, false},               {4, 0, false},
        {0x10000 | PF_EVT_STOP, 0, true},  // only the low 16 bits are the code
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim.SendEvent({c.code, c.param1, 0}), c.handled) << std::hex << c.code;
    // Events alone are no frame.
    EXPECT_EQ(sim.Finish(), kExitNoFrame);
}

// The next timer is set when a frame ends, so the period is 33 + 7 = 40 ms: frame 1 starts at
// 33,000 us, its swap moves the clock to 40,000, and frame 2 starts at 73,000.
TEST_F(GlueRunTest, EachFrameStarts33MsAfterThePreviousOneEnded) {
    // Each frame takes 7 ms of virtual time (charged at its swap).
    std::vector<int64_t> starts;
    Simulator sim(Config(4), clock, frontEnd, &graphics, GreyBitmap);
    graphics.onCall = [&](const std::string& name) {
        // Records only the first graphics call of a frame. FramesRun already counts the frame
        // being drawn: in frame 1 it is 1 against an empty list, and after the push 1 > 1 fails.
        // Calls during start-up see 0 > 0 and are skipped. This has to precede the clock's
        // advance, or a start could include the swap's 7 ms.
        if (sim.FramesRun() > starts.size()) starts.push_back(clock.NowUs());
        if (name == "eglSwapBuffers") clock.Advance(7'000);
    };
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(starts, (std::vector<int64_t>{33'000, 73'000, 113'000, 153'000}));
    EXPECT_EQ(graphics.calls["eglSwapBuffers"], 4);
}

TEST_F(GlueRunTest, ARefusedTimerGivesOneLineAndNoMoreFrames) {
    Simulator sim(Config(50), clock, frontEnd, &graphics, GreyBitmap);
    sim.shellHost().SetTimerFailAt(3);  // start, after frame 1, after frame 2
    // Running out of timers ends the run normally, so the status is kExitOk although only 2 of the
    // 50 frames ran.
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(sim.FramesRun(), 2u);
    EXPECT_EQ(log.Starting("applet:  *** SetTimer failed").size(), 1u);
    EXPECT_TRUE(log.Has("run ends after frame 2 of 50: no timer is pending"));
    EXPECT_EQ(graphics.calls["eglSwapBuffers"], 2);
}

TEST_F(GlueRunTest, ReleaseShutsTheGameDownBeforeTheDisplayAndTheShellGo) {
    struct AtDisplayRelease {
        uint32_t shellRefs;
        uint64_t liveBlocks;
        int liveGL, liveEGL;
    };
    std::vector<AtDisplayRelease> seen;
    Simulator sim(Config(3), clock, frontEnd, &graphics, GreyBitmap);
    // Takes the counts at the moment of the display's release, since after Run everything is gone
    // and the order of the teardown can no longer be seen.
    graphics.onCall = [&](const std::string& name) {
        if (name == "display.Release")
            seen.push_back({sim.shellHost().References(), sim.services().allocator.Stats().liveBlocks,
                            Live(ObjectKind::kGL), Live(ObjectKind::kEGL)});
    };
    EXPECT_EQ(sim.Run(), kExitOk);
    ASSERT_FALSE(seen.empty());
    // The display may be released more than once during a run; only the last release belongs to
    // the final teardown.
    const AtDisplayRelease& last = seen.back();
    EXPECT_EQ(last.shellRefs, 3u);   // host, module and applet still hold it
    EXPECT_EQ(last.liveBlocks, 2u);  // the game is gone; module and applet records remain
    EXPECT_EQ(last.liveGL, 0);
    EXPECT_EQ(last.liveEGL, 0);
    EXPECT_EQ(Live(ObjectKind::kDisplay), 0);
    // The module and the applet have dropped their references by now, so the count falls from the
    // 3 seen above to the host's own.
    EXPECT_EQ(sim.shellHost().References(), 1u);
    EXPECT_EQ(sim.services().allocator.Stats().frameAllocations, 0u);  // a frame allocates nothing
}

}  // namespace
}  // namespace hsim
