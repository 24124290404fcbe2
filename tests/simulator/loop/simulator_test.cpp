#include "loop/simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "common/exit_status.h"
#include "loop/run_stats.h"
#include "objects/bitmap.h"
#include "support/simulator/fake_graphics.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

using test::LogCapture;
using test::ScriptedFrontEnd;

// The seed is fixed because a run without one draws its own and logs it. No end is set here, so
// each test has to supply one: a frame count, a script, a closed window or a refused timer.
RunConfig ProbeConfig(const char* path = PROBE_OK) {
    RunConfig config;
    config.modulePath = path;
    config.seed = 1;
    return config;
}

// A parse error marks the test as failed, but the script is still returned and the test goes on,
// since a fatal ASSERT cannot be used in a function that returns a value.
InputScript Script(const std::string& text) {
    InputScript script;
    std::string error;
    EXPECT_TRUE(ParseInputScript(text, "t", &script, &error)) << error;
    return script;
}

// The simulators are made inside the test bodies, so they are gone before the clock, the front end
// and the log capture they work with.
class SimulatorTest : public ::testing::Test {
protected:
    LogCapture log;
    VirtualClock clock;
    ScriptedFrontEnd frontEnd;
};

TEST_F(SimulatorTest, RunsTheFramesInVirtualTimeThenStopsAndReleasesInOrder) {
    RunConfig config = ProbeConfig();
    config.frames = 5;
    // Neither graphics nor a bitmap loader is given: the probe asks for a display or a bitmap only
    // on its leak events.
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    // Event 0x0 is the start and 0x1 the stop. The probe writes its released line when its last
    // reference goes, so its place at the end shows that the stop was delivered first.
    const std::vector<std::string> expected = {
        "applet: probe: event 0x0 0x0 0x0", "applet: probe: frame 1", "applet: probe: frame 2", "applet: probe: frame 3",
        "applet: probe: frame 4",           "applet: probe: frame 5", "applet: probe: event 0x1 0x0 0x0", "applet: probe: released"};
    EXPECT_EQ(log.Starting("applet: probe:"), expected);
    EXPECT_EQ(clock.NowUs(), 50'000);  // five 10 ms timers, no waiting
    EXPECT_EQ(sim.FramesRun(), 5u);
    // One block in each of the five frames; the module and applet records are allocated outside a
    // frame and do not count here.
    EXPECT_EQ(sim.services().allocator.Stats().frameAllocations, 5u);
    EXPECT_EQ(sim.shellHost().References(), 1u);
    EXPECT_TRUE(log.Has("run ends after frame 5: --frames reached"));
    EXPECT_TRUE(log.Has("leaks: none"));
}

TEST_F(SimulatorTest, AReleasedAppletsPendingTimerIsDroppedAndNeverFires) {
    RunConfig config = ProbeConfig();
    config.frames = 2;
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    ASSERT_TRUE(sim.Start());
    // Step returns false once the run is over, but the applet lives on until Finish, which leaves
    // room to look at the timers in between.
    while (sim.Step()) {
    }
    EXPECT_EQ(sim.timers().Pending(), 1u);  // armed at the end of frame 2
    sim.Finish();
    // The pending timer carries a pointer to the applet's record, which Finish has freed. Firing
    // it would touch freed memory, so it has to go together with the applet.
    EXPECT_EQ(sim.timers().Pending(), 0u);
    EXPECT_FALSE(sim.Step());
    EXPECT_EQ(log.Starting("applet: probe: frame").size(), 2u);
}

TEST_F(SimulatorTest, ScriptStepsArriveBeforeTheirFrameAndEndTheRun) {
    RunConfig config = ProbeConfig();
    // A step for frame N is delivered after frame N-1 and before frame N: the press for 2 stands
    // between frames 1 and 2 in the log. By the same rule the end at 6 comes before frame 6, so
    // frame 5 is the last.
    config.script = Script("2 press up\n3 release up\n3 event 0x7001\n6 end\n");
    EXPECT_EQ(Simulator::PlannedLastFrame(config), 5u);
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    // The block leaked by event 0x7001 turns the exit status into kExitLeaks, although the run
    // itself ended in the regular way.
    EXPECT_EQ(sim.Run(), kExitLeaks);
    const std::vector<std::string> expected = {
        "applet: probe: event 0x0 0x0 0x0",     "applet: probe: frame 1", "applet: probe: event 0x101 0xe031 0x0",
        "applet: probe: frame 2",               "applet: probe: event 0x102 0xe031 0x0", "applet: probe: event 0x7001 0x0 0x0",
        "applet: probe: frame 3",               "applet: probe: frame 4", "applet: probe: frame 5",
        "applet: probe: event 0x1 0x0 0x0",     "applet: probe: released"};
    EXPECT_EQ(log.Starting("applet: probe:"), expected);
    EXPECT_TRUE(log.Has("run ends after frame 5: the input script says end"));
    // The leak happened outside a frame, on the raw event: the allocation
    // numbers are the module (1), the applet (2), frames 1 and 2 (3, 4), the leak (5).
    EXPECT_EQ(log.Starting("leak"), (std::vector<std::string>{"leaks: 1 block(s), 24 byte(s) still allocated",
                                                               "leak: 24 bytes, ProbeLeak:7, allocation #5"}));
}

TEST_F(SimulatorTest, AScriptWithoutEndRunsItsLastStepsFrameThenEnds) {
    RunConfig config = ProbeConfig();
    config.script = Script("4 suspend\n");
    EXPECT_EQ(Simulator::PlannedLastFrame(config), 4u);
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(sim.FramesRun(), 4u);
    const std::vector<std::string> expected = {"applet: probe: frame 3", "applet: probe: event 0x2 0x0 0x0",
                                               "applet: probe: frame 4", "applet: probe: event 0x1 0x0 0x0"};
    const std::vector<std::string> got = log.Starting("applet: probe:");
    // The five lines from the end have to exist before iterators are formed from them; the
    // comparison takes the first four and leaves out the final released line.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(got.end() - 5, got.end() - 1), expected);
    EXPECT_TRUE(log.Has("run ends after frame 4: the input script is done"));
}

// How --frames and a script end the run together: --frames N runs N frames
// whether or not the script is over, unless the script ends the run first
// (end, or the stop event, before their frame); without --frames the
// script's last step is delivered and its frame runs. The planned last frame
// (what --screenshot and the contact sheet go by) is the frame the run ends
// after; the end line says how many --frames asked for when it is more.
struct EndRow {
    const char* name;
    std::optional<uint64_t> frames;  // --frames
    const char* script;
    uint64_t framesRun;
    const char* end;  // what follows "run ends after frame "
};

class RunEndTest : public ::testing::TestWithParam<EndRow> {
protected:
    LogCapture log;
    VirtualClock clock;
    ScriptedFrontEnd frontEnd;
};

TEST_P(RunEndTest, FramesAndScriptEndTheRunAsTheTableSays) {
    const EndRow& row = GetParam();
    RunConfig config = ProbeConfig();
    config.frames = row.frames;
    config.script = Script(row.script);
    EXPECT_EQ(Simulator::PlannedLastFrame(config), row.framesRun);
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(sim.FramesRun(), row.framesRun);
    EXPECT_EQ(log.Starting("applet: probe: frame").size(), row.framesRun);
    const std::string end = std::string("run ends after frame ") + row.end;
    EXPECT_TRUE(log.Has(end)) << "no \"" << end << "\" in:\n" << testing::PrintToString(log.Lines());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RunEndTest,
    ::testing::Values(
        EndRow{"NoFramesLastStepsFrameRuns", std::nullopt, "2 press up\n4 release up\n", 4,
               "4: the input script is done"},
        EndRow{"NoFramesOneStepAtFrameOne", std::nullopt, "1 press up\n", 1, "1: the input script is done"},
        EndRow{"FramesPastTheScriptRunAll", 9, "2 press up\n4 release up\n", 9, "9: --frames reached"},
        EndRow{"FramesBeforeTheScriptsEnd", 2, "2 press up\n10 release up\n", 2, "2: --frames reached"},
        EndRow{"NoFramesEndBeforeItsFrame", std::nullopt, "2 press up\n6 end\n", 5, "5: the input script says end"},
        EndRow{"EndBeforeFrames", 100, "2 press up\n6 end\n", 5, "5 of 100: the input script says end"},
        EndRow{"FramesBeforeEnd", 3, "2 press up\n6 end\n", 3, "3: --frames reached"},
        EndRow{"FramesJustBeforeEnd", 5, "2 press up\n6 end\n", 5, "5: --frames reached"},
        EndRow{"NoFramesStopBeforeItsFrame", std::nullopt, "4 stop\n", 3, "3: the applet was stopped"},
        EndRow{"StopBeforeFrames", 10, "4 stop\n", 3, "3 of 10: the applet was stopped"},
        EndRow{"NoFramesHashesOnlyRunToTheLastHash", std::nullopt, "3 hash 0000000000000001\n", 3,
               "3: the input script is done"},
        EndRow{"FramesPastTheHashes", 6, "3 hash 0000000000000001\n", 6, "6: --frames reached"}),
    [](const testing::TestParamInfo<EndRow>& row) { return std::string(row.param.name); });

TEST_F(SimulatorTest, FramesEndTheRunBeforeALaterScript) {
    RunConfig config = ProbeConfig();
    config.frames = 2;
    // Were this step delivered, it would leak a block and the status would be kExitLeaks; kExitOk
    // and the missing event line both show that the run ended at frame 2.
    config.script = Script("10 event 0x7001\n");
    EXPECT_EQ(Simulator::PlannedLastFrame(config), 2u);
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_FALSE(log.Has("applet: probe: event 0x7001 0x0 0x0"));
}

TEST_F(SimulatorTest, FrontEndInputIsDispatchedBetweenFrames) {
    RunConfig config = ProbeConfig();
    config.frames = 3;
    // Waits are counted from 1, and one comes before each frame, so input at wait 2 lands between
    // frames 1 and 2. Both events of one wait are delivered, in the order given, before the frame
    // runs.
    frontEnd.inputAtWait[2] = {{PF_EVT_KEY_PRESS, 0xE035, 0}, {PF_EVT_KEY_RELEASE, 0xE035, 0}};
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    const std::vector<std::string> expected = {
        "applet: probe: event 0x0 0x0 0x0", "applet: probe: frame 1", "applet: probe: event 0x101 0xe035 0x0",
        "applet: probe: event 0x102 0xe035 0x0", "applet: probe: frame 2", "applet: probe: frame 3",
        "applet: probe: event 0x1 0x0 0x0", "applet: probe: released"};
    EXPECT_EQ(log.Starting("applet: probe:"), expected);
}

// With two timers pending, a script's timer line makes the frame the
// expiry of the timer it names, though another is due first, and virtual
// time goes on to when that one is due. Which timer each frame was is told
// where the clock is real time (every frame with a choice) and where the
// script chose; virtual time alone chooses the same again by itself.
TEST_F(SimulatorTest, ATimerLineChoosesTheFramesTimerAndTheChoiceIsToldWhereTheClockOrScriptMadeIt) {
    using Chosen = std::vector<std::pair<uint64_t, uint64_t>>;
    // The probe's frame timer is request 0 (10 ms, set again each frame as
    // 2, 4, 5, ...); event 0x7005 before frame 1 sets the 25 ms beat,
    // request 1, due at 35 ms, after the frame timer's 20 ms.
    for (const auto& [realTime, told] : {std::pair{false, Chosen{{2, 1}}},
                                         std::pair{true, Chosen{{1, 0}, {2, 1}, {3, 2}, {4, 4}}}}) {
        SCOPED_TRACE(realTime ? "real time" : "virtual time");
        VirtualClock virtualTime;
        frontEnd.realTime = realTime;
        RunConfig config = ProbeConfig();
        config.frames = 4;
        config.script = Script("1 event 0x7005\n2 timer 1\n");
        Chosen chosen;
        config.timerChosen = [&chosen](uint64_t frame, uint64_t request) { chosen.emplace_back(frame, request); };
        const size_t before = log.Lines().size();
        Simulator sim(config, virtualTime, frontEnd, nullptr, nullptr);
        EXPECT_EQ(sim.Run(), kExitOk);
        std::vector<std::string> expiries;
        for (size_t i = before; i < log.Lines().size(); ++i)
            if (const std::string& line = log.Lines()[i];
                line.starts_with("applet: probe: frame") || line.starts_with("applet: probe: beat"))
                expiries.push_back(line);
        const std::vector<std::string> expected = {"applet: probe: frame 1", "applet: probe: beat 1",
                                                   "applet: probe: frame 2", "applet: probe: frame 3"};
        EXPECT_EQ(expiries, expected);
        EXPECT_EQ(virtualTime.NowUs(), 45'000);  // the beat's 35 ms, then frames 2 (overdue) and 3
        EXPECT_EQ(chosen, told);
    }
}

// A 0 ms timer, due at once, is passed over for the one a line names; a
// timer set anew is its new request's, and a line of the request it
// replaced names no pending timer.
TEST_F(SimulatorTest, ATimerLinePassesOverA0MsTimerAndNamesAReplacementByItsNewRequest) {
    // Requests: 0 the frame timer, 1 the beat (event 0x7005, frame 1), 2 the
    // frame timer again, 3 the 0 ms one and 4 the beat anew (event 0x7006,
    // frame 2, at 20 ms).
    struct Case {
        const char* script;
        std::vector<std::string> expiries;
        int status;
    } cases[] = {
        {"1 event 0x7005\n2 event 0x7006\n2 timer 4\n",
         {"applet: probe: frame 1", "applet: probe: beat 1", "applet: probe: frame 2", "applet: probe: at once"},
         kExitOk},
        {"1 event 0x7005\n2 event 0x7006\n2 timer 1\n", {"applet: probe: frame 1"}, kExitReplayDiverged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const size_t before = log.Lines().size();
        VirtualClock virtualTime;
        RunConfig config = ProbeConfig();
        config.frames = 4;
        config.script = Script(c.script);
        const FrameHasher hasher({});
        config.replay = &hasher;
        Simulator sim(config, virtualTime, frontEnd, nullptr, nullptr);
        EXPECT_EQ(sim.Run(), c.status);
        std::vector<std::string> expiries;
        for (size_t i = before; i < log.Lines().size(); ++i)
            if (const std::string& line = log.Lines()[i];
                line.starts_with("applet: probe: frame") || line.starts_with("applet: probe: beat") ||
                line == "applet: probe: at once")
                expiries.push_back(line);
        EXPECT_EQ(expiries, c.expiries);
    }
}

// A timer line whose request has no pending timer: a replay has diverged
// and ends with status 4; a script played with --input lets the clock
// choose.
TEST_F(SimulatorTest, ATimerLineOfNoPendingTimerEndsAReplayAndLetsTheClockChooseOtherwise) {
    for (const bool replaying : {true, false}) {
        SCOPED_TRACE(replaying ? "--replay" : "--input");
        const size_t before = log.Lines().size();
        auto said = [&](const std::string& line) {
            return std::find(log.Lines().begin() + static_cast<ptrdiff_t>(before), log.Lines().end(), line) !=
                   log.Lines().end();
        };
        VirtualClock virtualTime;
        RunConfig config = ProbeConfig();
        config.frames = 3;
        config.script = Script("1 event 0x7005\n2 timer 9\n");
        const FrameHasher hasher({});
        if (replaying) config.replay = &hasher;
        Simulator sim(config, virtualTime, frontEnd, nullptr, nullptr);
        EXPECT_EQ(sim.Run(), replaying ? kExitReplayDiverged : kExitOk);
        EXPECT_EQ(said("replay diverged at frame 2: the timer of request 9 (line 2) is not pending"), replaying);
        EXPECT_EQ(said("run ends after frame 1 of 3: the replay diverged"), replaying);
        EXPECT_EQ(said("applet: probe: frame 2"), !replaying);
        EXPECT_FALSE(said("applet: probe: beat 1"));
    }
}

// Counts the frames it is told of.
struct FrameCounter final : FrameObserver {
    void FrameBegins(uint64_t frame) override { begun.push_back(frame); }
    void FrameEnds(uint64_t) override {}
    std::vector<uint64_t> begun;
};

// A reload's second life: the first life's events (the script's and the
// front end's) come again before the same frames, unseen, in virtual time
// from 0 whatever the session's clock says; then the run goes on, seen,
// with the script's steps the first life had not reached.
TEST_F(SimulatorTest, AReloadReplaysTheLifesEventsUnseenThenGoesOnFromTheFrameShown) {
    RunConfig config = ProbeConfig();
    config.script = Script("2 press up\n5 release up\n");
    config.frames = 3;
    // Both this key and the script's press fall before frame 2, while the script's release at 5
    // lies beyond the three frames of the first life and is left for the second.
    frontEnd.inputAtWait[2] = {{PF_EVT_KEY_PRESS, 0xE035, 0}};
    std::vector<DeliveredEvent> delivered;
    size_t cursor = 0;
    {
        // The block ends the first life completely before the second is built; what the second
        // needs is copied out first.
        Simulator first(config, clock, frontEnd, nullptr, nullptr);
        EXPECT_EQ(first.Run(), kExitOk);
        delivered = first.Delivered();
        cursor = first.ScriptCursor();
    }
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].frame, 2u);  // the front end's, before frame 2
    EXPECT_EQ(delivered[1].event.param1, 0xE031u);
    // The cursor points at the next step not yet taken: the press was step 0, so the release, step
    // 1, is still to come.
    EXPECT_EQ(cursor, 1u);

    // Clears the capture, so that the lines compared at the end come from the second life alone.
    Log::Get().SetCapture(false);
    Log::Get().SetCapture(true);
    RunConfig again = config;
    again.frames = 5;
    // These three settings belong together. The cursor keeps the script from sending the press
    // again, since it now comes from the recorded events, and replayThrough names the last frame
    // that runs unseen. With an earlier cursor the press would arrive twice.
    again.scriptCursor = cursor;
    again.replayEvents = delivered;
    again.replayThrough = 3;
    FrameCounter counter;
    again.frameObservers = {&counter};
    VirtualClock session;
    session.Advance(1'000'000);  // the session's time is not the life's
    ScriptedFrontEnd quiet;
    Simulator second(again, session, quiet, nullptr, nullptr);
    ASSERT_TRUE(second.Start());
    // The replay is pending as soon as Start returns, before any Step has been made.
    EXPECT_TRUE(second.Replaying());
    while (second.Step()) {
    }
    second.Finish();
    EXPECT_EQ(second.FramesRun(), 5u);
    // Observers are not told of the replayed frames, but FramesRun counts them: five frames run,
    // two of them observed.
    EXPECT_EQ(counter.begun, (std::vector<uint64_t>{4, 5}));
    EXPECT_EQ(quiet.waits, 2) << "the front end is not asked during the replay";
    EXPECT_EQ(session.NowUs(), 1'020'000);  // two frames of 10 ms after the replay
    // Nothing of frames 1 to 3 is said again; the script's later step comes.
    const std::vector<std::string> seen = {"applet: probe: frame 4", "applet: probe: event 0x102 0xe031 0x0",
                                           "applet: probe: frame 5", "applet: probe: event 0x1 0x0 0x0",
                                           "applet: probe: released"};
    EXPECT_EQ(log.Starting("applet: probe:"), seen);
    EXPECT_EQ(log.Starting("reload: 3 frame(s) replayed in ").size(), 1u);
    EXPECT_EQ(second.Delivered().size(), 3u);  // the replayed two and the script's key release
}

// With restartOnStop a stop ends only the life, and says so.
TEST_F(SimulatorTest, AStopWithRestartOnStopEndsTheLifeForARestart) {
    RunConfig config = ProbeConfig();
    config.script = Script("3 stop\n5 press up\n");
    config.restartOnStop = true;
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_TRUE(sim.Restarting());
    EXPECT_EQ(sim.FramesRun(), 2u);
    EXPECT_EQ(sim.ScriptCursor(), 1u);  // the press is for the next life
    EXPECT_TRUE(log.Has("run ends after frame 2: the applet was stopped; it starts again (--restart-on-stop)"));
    // Finishing a run sends the stop event as well, so the single line shows that an applet
    // already stopped is not told a second time.
    EXPECT_EQ(log.Starting("applet: probe: event 0x1 ").size(), 1u);
}

TEST_F(SimulatorTest, ClosingTheFrontEndEndsTheRunTheRegularWay) {
    // The fourth wait is the one before frame 4, so three frames have run when the window closes.
    frontEnd.closeAtWait = 4;
    Simulator sim(ProbeConfig(), clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(sim.FramesRun(), 3u);
    EXPECT_TRUE(log.Has("run ends after frame 3: the window was closed"));
    EXPECT_TRUE(log.Has("applet: probe: released"));
}

TEST_F(SimulatorTest, WithNoTimerPendingAVirtualRunEnds) {
    Simulator sim(ProbeConfig(), clock, frontEnd, nullptr, nullptr);
    // The first timer is set on the start event, the second at the end of frame 1. In virtual time
    // the next timer is what moves the run on, so without one it has to end rather than wait.
    sim.shellHost().SetTimerFailAt(2);  // the re-arm after frame 1
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(sim.FramesRun(), 1u);
    EXPECT_TRUE(log.Has("applet: probe: timer refused"));
    EXPECT_TRUE(log.Has("run ends after frame 1: no timer is pending"));
}

TEST_F(SimulatorTest, LoadFailuresAreOneLineAndStatus2) {
    struct Case {
        const char* path;
        std::string line;
    } cases[] = {
        {"/nonexistent/treasure.so",
         "hsim: cannot load module: /nonexistent/treasure.so: cannot open shared object file: No such file or "
         "directory"},
        {PROBE_NO_ENTRY, std::string("hsim: module ") + PROBE_NO_ENTRY + " has no AEEMod_Load entry"},
        {PROBE_LOAD_FAILS, std::string("hsim: ") + PROBE_LOAD_FAILS + ": AEEMod_Load failed with 1"},
        {PROBE_CREATE_FAILS, std::string("hsim: ") + PROBE_CREATE_FAILS +
                                 ": creating the applet (class 0xA0000001) failed with 1"},
    };
    for (const auto& c : cases) {
        // The whole log is compared with one line below, so lines left from the pass before would
        // fail this one.
        Log::Get().SetCapture(false);
        Log::Get().SetCapture(true);
        RunConfig config = ProbeConfig(c.path);
        config.frames = 1;
        Simulator sim(config, clock, frontEnd, nullptr, nullptr);
        EXPECT_EQ(sim.Run(), kExitUsage) << c.path;
        // Comparing all the lines, rather than looking for one, also shows that a failed load
        // reports neither an end of run nor leaks.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        // The failed creation released the module: nothing is left.
        EXPECT_EQ(sim.shellHost().References(), 1u) << c.path;
        EXPECT_TRUE(sim.services().allocator.LiveBlocks().empty()) << c.path;
    }
}

TEST_F(SimulatorTest, AFailedAllocationOfTheAppletFailsItsCreation) {
    RunConfig config = ProbeConfig();
    config.frames = 1;
    // Allocations are counted from 1, so 2 is the applet's record. The creation then fails with
    // the same line as the build made to fail it.
    config.failAlloc = 2;  // the module record is the first
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitUsage);
    EXPECT_TRUE(log.Has(std::string("hsim: ") + PROBE_OK + ": creating the applet (class 0xA0000001) failed with 1"));
}

TEST_F(SimulatorTest, ObjectsTheAppletKeptAreLeaksToo) {
    struct Case {
        const char* script;
        const char* line;
        const char* summary;  // the report's heading: the heap is clean, the reference is not
    } cases[] = {
        {"1 event 0x7002\n2 end\n", "leak: the applet still holds 1 reference to the display",
         "leaks: 1 reference (the display)"},
        {"1 event 0x7003\n2 end\n", "leak: the applet still holds 1 reference to a bitmap",
         "leaks: 1 reference (a bitmap)"},
        {"1 event 0x7004\n2 end\n", "leak: the module still holds 1 shell reference(s)",
         "leaks: 1 reference (the shell)"},
    };
    for (const auto& c : cases) {
        Log::Get().SetCapture(false);
        Log::Get().SetCapture(true);
        test::FakeGraphics graphics(16, 16);
        RunConfig config = ProbeConfig();
        config.script = Script(c.script);
        int status;
        {
            Simulator sim(config, clock, frontEnd, &graphics,
                          [](const char*, uint16_t, uint32_t) { return CreateBitmap(2, 2); });
            status = sim.Run();
        }
        EXPECT_EQ(status, kExitLeaks) << c.line;
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        EXPECT_TRUE(log.Has(c.summary)) << c.summary;
        EXPECT_FALSE(log.Has("leaks: none")) << "never after a leak line";
    }
}

TEST_F(SimulatorTest, ObjectsAliveBeforeTheRunAreNotItsLeaks) {
    // The host's own (a Graphics' display and screen, say) are there before
    // the module and after it; only what the run added counts.
    test::FakeGraphics graphics(16, 16);
    Display* hostDisplay = graphics.CreateDisplay();
    Bitmap* hostBitmap = CreateBitmap(2, 2);
    RunConfig config = ProbeConfig();
    config.frames = 2;
    {
        Simulator sim(config, clock, frontEnd, &graphics, nullptr);
        EXPECT_EQ(sim.Run(), kExitOk);
    }
    EXPECT_TRUE(log.Has("leaks: none"));
    // The prefix ends in a colon and a space, so "leaks: none" does not match it; each real leak
    // line becomes a failure that shows its text.
    for (const std::string& line : log.Starting("leak: ")) ADD_FAILURE() << line;
    // Released only after the simulator is gone, so the two objects are alive at both ends of the
    // run, and then given back so that later tests do not count them.
    hostBitmap->ops->Release(hostBitmap);
    hostDisplay->ops->Release(hostDisplay);
}

TEST_F(SimulatorTest, ARunWithoutSeedLogsTheSeedItDrew) {
    RunConfig config = ProbeConfig();
    config.seed.reset();
    config.frames = 1;
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    // Read back from the run's own generator, so the logged number is the one really used and not
    // just some number in the right format.
    const uint32_t seed = sim.services().random.Seed();
    EXPECT_TRUE(log.Has("random seed " + std::to_string(seed) + " (--seed " + std::to_string(seed) +
                        " repeats this run)"));
}

}  // namespace
}  // namespace hsim

namespace hsim {
namespace {

using test::LogCapture;
using test::ScriptedFrontEnd;

class LifecycleTest : public ::testing::Test {
protected:
    // An empty script adds no steps and sets no end, so a test that passes one has to set frames
    // or end the run in another way.
    RunConfig Config(const std::string& script) {
        RunConfig config;
        config.modulePath = PROBE_OK;
        config.seed = 1;
        std::string error;
        EXPECT_TRUE(ParseInputScript(script, "t", &config.script, &error)) << error;
        return config;
    }
    LogCapture log;
    VirtualClock clock;
    ScriptedFrontEnd frontEnd;
};

TEST_F(LifecycleTest, EachLifecycleEventAndTheAppletsAnswerIsLogged) {
    // The probe handles 0 to 3 and nothing else.
    RunConfig config = Config("1 suspend\n2 resume\n2 press up\n3 event 0x6000 5\n4 end\n");
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    const std::vector<std::string> expected = {
        "event start (0) -> handled",           "event suspend (2) -> handled", "event resume (3) -> handled",
        "event 0x6000 0x5 0x0 -> not handled", "event stop (1) -> handled"};
    // The prefix picks out the simulator's own lines, as the probe's event lines begin with
    // "applet: probe:". The press at frame 2 is delivered but missing from the list.
    EXPECT_EQ(log.Starting("event "), expected);  // key events only with logKeyEvents
}

TEST_F(LifecycleTest, KeyEventsAreLoggedWhenAskedFor) {
    RunConfig config = Config("1 press up\n1 release up\n2 end\n");
    config.logKeyEvents = true;
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    // Keys have codes 0x101 and 0x102, above the 3 up to which the probe answers that it handled
    // an event.
    EXPECT_TRUE(log.Has("event press up -> not handled"));
    EXPECT_TRUE(log.Has("event release up -> not handled"));
}

TEST_F(LifecycleTest, AStopEndsTheRunAndIsSentOnce) {
    // The end at 9 is never reached. The stop arrives before frame 3, so two frames have run, and
    // the regular stop at the end of a run is left out.
    RunConfig config = Config("3 stop\n9 end\n");
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(sim.FramesRun(), 2u);
    EXPECT_EQ(log.Starting("applet: probe: event 0x1 ").size(), 1u);
    EXPECT_TRUE(log.Has("run ends after frame 2: the applet was stopped"));
    // From the front end likewise.
    RunConfig windowed = Config("");
    windowed.frames = 9;
    ScriptedFrontEnd keys;
    // Both events arrive in the same wait, before frame 2, so the suspend is already waiting when
    // the stop is delivered and has to be dropped.
    keys.inputAtWait[2] = {{PF_EVT_STOP, 0, 0}, {PF_EVT_SUSPEND, 0, 0}};
    VirtualClock clock2;
    Simulator sim2(windowed, clock2, keys, nullptr, nullptr);
    EXPECT_EQ(sim2.Run(), kExitOk);
    EXPECT_EQ(sim2.FramesRun(), 1u);
    // The capture is not cleared between the two runs, which does no harm here as the first script
    // has no suspend.
    EXPECT_FALSE(log.Has("event suspend (2) -> handled")) << "nothing is delivered after the stop";
}

TEST_F(LifecycleTest, KeysTheDeviceLacksAreNotDeliveredNorRecorded) {
    RunConfig config = Config("1 press soft1\n1 press up\n2 release soft1\n2 release up\n3 end\n");
    // With this list up is the device's one key, so both soft1 steps are dropped before they reach
    // the applet or the callback below.
    config.keys = {PF_KEY_UP};
    std::vector<std::string> delivered;
    // The callback gets the frame the event was delivered before. The start and stop of the run
    // are not passed to it, as the list wanted below holds the two key events alone.
    config.eventDelivered = [&delivered](uint64_t frame, const InputEvent& e) {
        delivered.push_back(std::to_string(frame) + " " + ScriptAction(e));
    };
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(log.Starting("applet: probe: event 0x101 ").size(), 1u);
    EXPECT_TRUE(log.Has("applet: probe: event 0x101 0xe031 0x0"));
    EXPECT_EQ(log.Starting("key soft1: this device has no such key").size(), 1u) << "said once";
    const std::vector<std::string> want = {"1 press up", "2 release up"};
    EXPECT_EQ(delivered, want);
}

TEST_F(LifecycleTest, EveryFrameIsTimedForTheStats) {
    RunConfig config = Config("");
    config.frames = 4;
    RunStats stats;
    config.frameObservers.push_back(&stats);
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    // The allocator belongs to the simulator, so it can be given to the stats only now, after
    // construction but before the first frame.
    stats.SetHeap(&sim.services().allocator);
    EXPECT_EQ(sim.Run(), kExitOk);
    const auto report = stats.Report();
    // Without graphics the report has three lines: the frame count, the applet's time and the
    // allocations.
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0], "frames: 4");
    EXPECT_EQ(report[1].rfind("applet time: min ", 0), 0u) << report[1];
    // The probe allocates one block in each frame.
    EXPECT_NE(report[2].find(", 4 allocations during frames"), std::string::npos) << report[2];
}

// The window keeps only the live figures: no history grows with the run.
TEST_F(LifecycleTest, LiveFiguresWithoutHistory) {
    RunConfig config = Config("");
    config.frames = 4;
    RunStats stats;
    stats.KeepHistory(false);
    config.frameObservers.push_back(&stats);
    Simulator sim(config, clock, frontEnd, nullptr, nullptr);
    stats.SetHeap(&sim.services().allocator);
    EXPECT_EQ(sim.Run(), kExitOk);
    EXPECT_EQ(stats.Live().frameAllocations, 4u);
    // The report counts the frames kept in the history, not those run, so it says 0 after four
    // frames while the live figures still follow the run.
    EXPECT_EQ(stats.Report().at(0), "frames: 0");
}

}  // namespace
}  // namespace hsim

namespace hsim {
namespace {

// What the graphics did with the pictures comes off the applet's time and
// is reported as hsim's; it never makes the applet's time negative.
TEST(RunStatsTest, HsimsWorkOnThePicturesIsTakenOffTheAppletsTime) {
    struct Working : test::FakeGraphics {
        Working() : FakeGraphics(8, 8) {}
        // Taking the time also sets it back to 0, so the work of one frame is never charged to the
        // next.
        int64_t TakeHostNs() override { return std::exchange(hostNs, 0); }
        int64_t hostNs = 0;
    } graphics;
    RunStats stats;
    stats.SetGraphics(&graphics);
    stats.FrameBegins(1);
    // This wait is real time, unlike the virtual time of the runs above, and the stats measure it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    graphics.hostNs = 20'000'000;  // 20 ms of the 30 were hsim's
    stats.FrameEnds(1);
    stats.FrameBegins(2);
    // Five seconds are far more than the frame lasted, so the amount is cut to the frame's own
    // length, leaving the applet 0 and not a negative time.
    graphics.hostNs = 5'000'000'000;  // more than the frame: all of it hsim's
    stats.FrameEnds(2);
    const auto report = stats.Report();
    // The third line is hsim's time here: graphics were set, but no heap, so there is no line on
    // allocations.
    ASSERT_EQ(report.size(), 3u);
    double appletMax = 0, hsimMin = 0, hsimMax = 0;
    // Fields read with %*f are skipped and not counted in the result, so 1 is returned here and 2
    // for the line below, which stores both min and max.
    ASSERT_EQ(std::sscanf(report[1].c_str(), "applet time: min %*f ms, median %*f ms, 95th percentile %*f ms, max %lf ms",
                          &appletMax), 1) << report[1];
    ASSERT_EQ(std::sscanf(report[2].c_str(), "hsim time: min %lf ms, median %*f ms, 95th percentile %*f ms, max %lf ms",
                          &hsimMin, &hsimMax), 2) << report[2];
    // The sleep lasts at least 30 ms, of which 20 are taken off. The lower bound leaves 1 ms of
    // slack, and the upper one allows the sleep to run nearly 10 ms over.
    EXPECT_GE(appletMax, 9.0);   // about 10 ms left to the applet in frame 1
    EXPECT_LT(appletMax, 20.0);  // never the whole 30
    EXPECT_LT(hsimMin, 1.0);     // frame 2 lasted next to nothing, all of it hsim's
    // The 20 ms were set by hand and not measured, so the tolerance only has to cover the rounding
    // in the printed text.
    EXPECT_NEAR(hsimMax, 20.0, 0.001);
    EXPECT_EQ(report[1].find("-"), std::string::npos) << report[1];
}

}  // namespace
}  // namespace hsim
