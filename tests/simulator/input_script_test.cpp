/*
 * Checks the parser of core/input_script.h, which turns lines of frame, action and arguments into
 * timed events. MustParse covers text that should be accepted; the refusal tests call the parser
 * themselves and compare the whole error message, so a change of wording fails them. The last test
 * goes through a real file in the temporary directory. The tests share no state and can run in any
 * order.
 */
#include "core/input_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace hsim {
namespace {

// A failed parse is reported with EXPECT because ASSERT cannot be used in a function that returns
// a value; the caller then goes on with whatever the script holds.
InputScript MustParse(const std::string& text) {
    InputScript script;
    std::string error;
    EXPECT_TRUE(ParseInputScript(text, "s.txt", &script, &error)) << error;
    return script;
}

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
    // The extra step is the end line. ASSERT stops the test here, as the loop would index past a
    // shorter list.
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
    // The end in frame 9 means that frame does not run, so the last is 8; the stop in frame 4 does
    // not shorten it.
    EXPECT_EQ(s.LastFrame(), 8u);
}

TEST(InputScript, EveryKeyNameIsKnownAndInTheHostRange) {
    for (const char* name : {"up", "down", "left", "right", "select", "clear", "0", "5", "9", "star", "pound",
                             "soft1", "soft2"}) {
        const InputScript s = MustParse(std::string("1 press ") + name + "\n");
        ASSERT_EQ(s.steps.size(), 1u) << name;
        EXPECT_GE(s.steps[0].event.param1, PF_KEY_FIRST) << name;
        EXPECT_LE(s.steps[0].event.param1, PF_KEY_LAST) << name;
    }
}

TEST(InputScript, AnEmptyScriptHasNoSteps) {
    EXPECT_TRUE(MustParse("# nothing\n\n").steps.empty());
    // With no steps there is no last frame at all, which differs from a last frame of 0.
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
    // 0x1FFFFFFFF needs 33 bits, so it must be refused rather than cut to 0xFFFFFFFF.
    for (const auto& c : cases) {
        InputScript script;
        std::string error;
        EXPECT_FALSE(ParseInputScript(c.text, "s.txt", &script, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(InputScript, LoadReadsTheFileAndNamesAMissingOne) {
    // The process id keeps test runs at the same time from overwriting one another's file.
    const auto path = std::filesystem::temp_directory_path() / ("hsim-script-" + std::to_string(getpid()) + ".txt");
    {
        // The end of this block closes the stream, which writes the buffered text out before the
        // load reads it.
        std::ofstream out(path);
        out << "2 press up\n3 bogus\n";
    }
    InputScript script;
    std::string error;
    EXPECT_FALSE(LoadInputScript(path.string(), &script, &error));
    EXPECT_EQ(error, path.string() + ":2: unknown action 'bogus'");
    std::filesystem::remove(path);
    EXPECT_FALSE(LoadInputScript(path.string(), &script, &error));
    EXPECT_EQ(error, "cannot read input script " + path.string() + ": No such file or directory");
}

}  // namespace
}  // namespace hsim
