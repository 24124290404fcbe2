/*
 * Feeds script text to the input script parser and checks what comes back: steps, settings, frame
 * hashes and timer lines on success, one exact message on failure. Most tests go through
 * MustParse; the tables of bad input call ParseInputScript themselves to compare the error text.
 * From the parsed script the tests ask StopFrame and LastFrame how long a run lasts, and TimerOf
 * for one frame's timer. ScriptAction is checked as the way back from event to text, and
 * LoadInputScript as the way in from a file.
 */
#include "inputs/input_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <tuple>

#include "support/files.h"

namespace hsim {
namespace {

// The check inside is EXPECT and not ASSERT because gtest's fatal assertions work only in
// functions returning void. After a refused text the caller therefore still gets a script, so
// tests check a list's size before they index into it.
InputScript MustParse(const std::string& text) {
    InputScript script;
    std::string error;
    EXPECT_TRUE(ParseInputScript(text, "s.txt", &script, &error)) << error;
    return script;
}

// The text mixes in what the parser must tolerate: a comment line, a blank line, leading spaces, a
// tab as separator, a trailing comment and a CR before the newline. Several steps may share a
// frame, and they keep their order in the text.
TEST(InputScript, EachActionBecomesItsEvent) {
    const InputScript s = MustParse(
        "# a drive\n"
        "\n"
        "1 press up\n"
        "  3\trelease up   # trailing comment\n"
        "3 press 0xE033\n"
        "4 stop\n"
        "4 suspend\n"
        "5 resume\n"
        "6 event 8\n"
        "6 event 0x100 7 9\n"
        "7 press soft1\r\n"
        "9 end\n");
    struct Want {
        uint64_t frame;
        uint32_t code, p1, p2;
        int line;
    } want[] = {
        {1, PF_EVT_KEY_PRESS, PF_KEY_UP, 0, 3},  {3, PF_EVT_KEY_RELEASE, PF_KEY_UP, 0, 4},
        {3, PF_EVT_KEY_PRESS, PF_KEY_LEFT, 0, 5}, {4, PF_EVT_STOP, 0, 0, 6},
        {4, PF_EVT_SUSPEND, 0, 0, 7},             {5, PF_EVT_RESUME, 0, 0, 8},
        {6, PF_EVT_ACK8, 0, 0, 9},                {6, 0x100, 7, 9, 10},
        {7, PF_EVT_KEY_PRESS, 0xE037, 0, 11},
    };
    // The one extra step is the closing end, which is kept in the list with its end flag set. This
    // has to be an ASSERT, since the loop below indexes steps by the size of want.
    ASSERT_EQ(s.steps.size(), std::size(want) + 1);
    for (size_t i = 0; i < std::size(want); ++i) {
        const ScriptStep& step = s.steps[i];
        EXPECT_FALSE(step.end);
        EXPECT_EQ(step.frame, want[i].frame) << i;
        EXPECT_EQ(step.event.code, want[i].code) << i;
        EXPECT_EQ(step.event.param1, want[i].p1) << i;
        EXPECT_EQ(step.event.param2, want[i].p2) << i;
        EXPECT_EQ(step.line, want[i].line) << i;
    }
    EXPECT_TRUE(s.steps.back().end);
    EXPECT_EQ(s.LastFrame(), 3u);  // the stop event in frame 4 ends the run first
}

TEST(InputScript, EveryKeyNameIsKnownAndInTheHostRange) {
    for (const char* name : {"up", "down", "left", "right", "select", "clear", "0", "5", "9", "star", "pound",
                             "soft1", "soft2"}) {
        // Each name gets a script of its own, so a failure points at one key. A press outside
        // PF_KEY_FIRST to PF_KEY_LAST would fail here even though its name parsed.
        const InputScript s = MustParse(std::string("1 press ") + name + "\n");
        ASSERT_EQ(s.steps.size(), 1u) << name;
        EXPECT_GE(s.steps[0].event.param1, PF_KEY_FIRST) << name;
        EXPECT_LE(s.steps[0].event.param1, PF_KEY_LAST) << name;
    }
}

// Where a run of the script stops without --frames: before an end or a
// stop event, else once its last step's frame and every hashed frame ran.
TEST(InputScript, TheLastFrameIsTheStopsOrTheLastStepsAndHashes) {
    // The frame of an end or stop does not run itself, so "5 end" gives 4 for both values.
    // StopFrame stays empty when neither is there, while LastFrame falls back to the larger of the
    // last step and the last hash: a press in 3 and a hash in 6 give 6. A step after a stop does
    // not lengthen the run: "2 stop" then "4 press up" still gives 1.
    const struct {
        const char* text;
        std::optional<uint64_t> stop, last;
    } cases[] = {
        {"3 press up\n5 end\n", 4, 4},
        {"3 press up\n", std::nullopt, 3},
        {"3 press up\n6 hash 0000000000000001\n", std::nullopt, 6},
        {"6 hash 0000000000000001\n7 press up\n", std::nullopt, 7},
        {"2 stop\n4 press up\n", 1, 1},
        {"5 hash 0000000000000001\n", std::nullopt, 5},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const InputScript s = MustParse(c.text);
        EXPECT_EQ(s.StopFrame(), c.stop) << c.text;
        EXPECT_EQ(s.LastFrame(), c.last) << c.text;
    }
}

TEST(InputScript, AnEmptyScriptHasNoSteps) {
    EXPECT_TRUE(MustParse("# nothing\n\n").steps.empty());
    // LastFrame is an optional, so this asks that it holds no value at all, not that it is frame
    // 0.
    EXPECT_FALSE(MustParse("").LastFrame());
}

TEST(InputScript, BadLinesAreRefusedWithFileLineAndReason) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 press up\nx press up\n", "s.txt:2: 'x' is not a frame number (1 to 1000000000)"},
        {"0 press up\n", "s.txt:1: '0' is not a frame number (1 to 1000000000)"},
        {"-3 press up\n", "s.txt:1: '-3' is not a frame number (1 to 1000000000)"},
        {"5\n", "s.txt:1: no action after the frame number"},
        {"\n\n5 jump\n", "s.txt:3: unknown action 'jump'"},
        {"5 press\n", "s.txt:1: press takes one key name"},
        {"5 release up down\n", "s.txt:1: release takes one key name"},
        {"5 press UP\n", "s.txt:1: unknown key 'UP'"},
        {"5 press 0xE063\n", "s.txt:1: unknown key '0xE063'"},
        {"5 stop now\n", "s.txt:1: stop takes no argument"},
        {"5 event\n", "s.txt:1: event takes a code and up to two parameters"},
        {"5 event 1 2 3 4\n", "s.txt:1: event takes a code and up to two parameters"},
        {"5 event 0x1FFFFFFFF\n", "s.txt:1: '0x1FFFFFFFF' is not a 32-bit number"},
        {"5 event 12z\n", "s.txt:1: '12z' is not a 32-bit number"},
        {"5 press up\n4 release up\n", "s.txt:2: frame 4 comes after frame 5; lines go in frame order"},
        {"5 end\n6 press up\n", "s.txt:2: nothing may follow 'end'"},
        {"5 end\n# a comment may\n\n6 end\n", "s.txt:4: nothing may follow 'end'"},
    };
    for (const auto& c : cases) {
        // Script and error are fresh for each case, so a message left from the case before cannot
        // satisfy the comparison.
        InputScript script;
        std::string error;
        EXPECT_FALSE(ParseInputScript(c.text, "s.txt", &script, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Settings stand before the first step and carry no frame number. The seed may be hexadecimal, so
// 0x10 reads as 16, while the state stays the text it was written as.
TEST(InputScript, SettingsAndHashesOfARecording) {
    const InputScript s = MustParse(
        "seed 0x10\n"
        "device 176x208\n"
        "screen 100x90\n"
        "heap-limit 4096\n"
        "state 00ff00ff00ff00ff\n"
        "1 press up\n"
        "1 hash 0123456789abcdef\n"
        "2 hash fedcba9876543210\n"
        "4 end\n");
    EXPECT_EQ(s.seed, 16u);
    EXPECT_EQ(s.device, "176x208");
    EXPECT_EQ(s.screen, (ScreenSize{100, 90}));
    EXPECT_EQ(s.heapLimit, 4096u);
    EXPECT_EQ(s.state, "00ff00ff00ff00ff");
    ASSERT_EQ(s.hashes.size(), 2u);
    EXPECT_EQ(s.hashes[0].frame, 1u);
    EXPECT_EQ(s.hashes[0].hash, 0x0123456789abcdefULL);
    EXPECT_EQ(s.hashes[1].line, 8);
    ASSERT_EQ(s.steps.size(), 2u);  // hashes are not steps
    // The end in frame 4 decides this, not the last hash in frame 2: the run goes on through frame
    // 3.
    EXPECT_EQ(s.LastFrame(), 3u);
    EXPECT_TRUE(s.timers.empty());
    // Only hashes: the run goes to the last hashed frame.
    EXPECT_EQ(MustParse("5 hash 0000000000000001\n").LastFrame(), 5u);
}

// A frame's timer line is found by its frame; frames without one have none.
TEST(InputScript, TimerLinesAreFoundByTheirFrame) {
    const InputScript s = MustParse(
        "1 timer 0\n"
        "1 hash 0000000000000001\n"
        "2 press up\n"
        "2 timer 0x11\n"
        "5 timer 7\n");
    ASSERT_EQ(s.timers.size(), 3u);
    EXPECT_EQ(s.steps.size(), 1u);  // timer lines are not steps
    // The timer line in frame 5 does not lengthen the run. The press in frame 2 is the last thing
    // that counts.
    EXPECT_EQ(s.LastFrame(), 2u);
    for (const auto& [frame, request, line] : {std::tuple{1, 0, 1}, {2, 17, 4}, {5, 7, 5}}) {
        const TimerLine* timer = s.TimerOf(frame);
        ASSERT_NE(timer, nullptr) << frame;
        EXPECT_EQ(timer->request, static_cast<uint64_t>(request)) << frame;
        EXPECT_EQ(timer->line, line) << frame;
    }
    // These lie before, between and after the frames with a timer line. TimerOf must match the
    // frame exactly and not hand back the nearest line.
    for (const uint64_t frame : {0, 3, 4, 6}) EXPECT_EQ(s.TimerOf(frame), nullptr) << frame;
}

TEST(InputScript, BadSettingsAndHashesAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"seed\n", "s.txt:1: seed takes one value"},
        {"seed 1 2\n", "s.txt:1: seed takes one value"},
        {"seed 0x100000000\n", "s.txt:1: seed: '0x100000000' is not a 32-bit number"},
        {"seed 1\nseed 2\n", "s.txt:2: seed is given twice"},
        {"screen 10\n", "s.txt:1: screen: '10' is not WIDTHxHEIGHT with each from 1 to 2048"},
        {"heap-limit lots\n", "s.txt:1: heap-limit: 'lots' is not a whole number"},
        {"state 00FF00FF00FF00FF\n", "s.txt:1: state: '00FF00FF00FF00FF' is not 16 lower-case hexadecimal digits"},
        {"state 1\nstate 2\n", "s.txt:1: state: '1' is not 16 lower-case hexadecimal digits"},
        {"state 0000000000000001\nstate 0000000000000002\n", "s.txt:2: state is given twice"},
        {"1 press up\ndevice 240x320\n", "s.txt:2: device goes before the first step"},
        {"3 hash 0123\n", "s.txt:1: '0123' is not 16 hexadecimal digits (0-9, a-f)"},
        {"3 hash 0123456789ABCDEF\n", "s.txt:1: '0123456789ABCDEF' is not 16 hexadecimal digits (0-9, a-f)"},
        {"3 hash\n", "s.txt:1: hash takes the frame's 16 hexadecimal digits"},
        {"3 hash 0000000000000001\n3 hash 0000000000000002\n", "s.txt:2: frame 3 has a hash already"},
        {"3 hash 0000000000000001\n2 press up\n", "s.txt:2: frame 2 comes after frame 3; lines go in frame order"},
        {"3 timer\n", "s.txt:1: timer takes the number of the request that set it"},
        {"3 timer 1 2\n", "s.txt:1: timer takes the number of the request that set it"},
        {"3 timer first\n", "s.txt:1: timer: 'first' is not a whole number"},
        {"3 timer 4\n3 timer 5\n", "s.txt:2: frame 3 has a timer already"},
        {"3 timer 4\n2 hash 0000000000000001\n", "s.txt:2: frame 2 comes after frame 3; lines go in frame order"},
        {"1 press up\ntimer 3\n", "s.txt:2: 'timer' is not a frame number (1 to 1000000000)"},
        // Frame 3 never runs when the run ends before it.
        {"1 press up\n3 hash 0000000000000001\n3 end\n",
         "s.txt:2: frame 3 comes after the script's end (frame 2)"},
        // A stop event ends it the same way.
        {"2 stop\n2 hash 0000000000000001\n", "s.txt:2: frame 2 comes after the script's end (frame 1)"},
    };
    for (const auto& c : cases) {
        InputScript script;
        std::string error;
        EXPECT_FALSE(ParseInputScript(c.text, "s.txt", &script, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Writes each event with ScriptAction, parses the line again and expects the same code and
// parameters. The list includes a code without a word of its own and 0xFFFFFFFF, the largest
// parameter that fits in 32 bits.
TEST(InputScript, EveryEventWritesBackAsTheLineThatMakesIt) {
    const InputEvent events[] = {
        {PF_EVT_KEY_PRESS, PF_KEY_UP, 0}, {PF_EVT_KEY_RELEASE, 0xE038, 0}, {PF_EVT_STOP, 0, 0},
        {PF_EVT_SUSPEND, 0, 0},           {PF_EVT_RESUME, 0, 0},           {PF_EVT_RESUME, 1, 0},
        {PF_EVT_KEY_PRESS, 0xE050, 0},    {0x7001, 0xFFFFFFFF, 3},
    };
    for (const InputEvent& e : events) {
        // ScriptAction gives the action alone, so the frame number has to be put in front to make
        // a full line.
        const std::string line = "2 " + ScriptAction(e) + "\n";
        const InputScript s = MustParse(line);
        ASSERT_EQ(s.steps.size(), 1u) << line;
        EXPECT_EQ(s.steps[0].event.code, e.code) << line;
        EXPECT_EQ(s.steps[0].event.param1, e.param1) << line;
        EXPECT_EQ(s.steps[0].event.param2, e.param2) << line;
    }
    EXPECT_EQ(ScriptAction({PF_EVT_KEY_PRESS, PF_KEY_UP, 0}), "press up");
    // A resume with a parameter cannot be written as the plain word, which would read back with
    // param1 as 0. The general event form carries all three numbers.
    EXPECT_EQ(ScriptAction({PF_EVT_RESUME, 1, 0}), "event 0x3 0x1 0x0");
}

TEST(InputScript, LoadReadsTheFileAndNamesAMissingOne) {
    // The process id in the name keeps test processes running at the same time from writing and
    // removing each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("hsim-script-" + std::to_string(getpid()) + ".txt");
    ASSERT_TRUE(test::WriteText(path, "2 press up\n3 bogus\n"));
    InputScript script;
    std::string error;
    EXPECT_FALSE(LoadInputScript(path.string(), &script, &error));
    EXPECT_EQ(error, path.string() + ":2: unknown action 'bogus'");
    std::filesystem::remove(path);
    // The same error string is passed again, so the comparison below also shows that the earlier
    // message is replaced and not added to.
    EXPECT_FALSE(LoadInputScript(path.string(), &script, &error));
    EXPECT_EQ(error, "cannot read input script " + path.string() + ": No such file or directory");
}

}  // namespace
}  // namespace hsim
