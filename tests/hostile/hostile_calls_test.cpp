// Function pointers the applet hands hsim that are not code end the run as
// the applet's crash (5), named before the jump; a jump the applet makes
// itself to where nothing can be read is a crash report too. A run in
// which the applet never ran a frame ends 6.
#include "hostile_run.h"

namespace {

using hostile::Row;

const Row kRows[] = {
    {"calls_wild_timer", {}, 5,
     "hsim: the applet crashed: the applet's timer callback 0xdeadbeef is not code in the frame timer, frame 3, at "
     "0xdeadbeef (in no loaded file)"},
    // Inside the module, but in its data.
    {"calls_timer_into_data", {}, 5, " is not code in the frame timer, frame 3, at calls_timer_into_data.so+0x"},
    // The shell refuses a null callback, and the run goes on.
    {"calls_null_timer", {}, 0, "applet: null timer: 1"},
    {"calls_wild_handle_event", {}, 5,
     "hsim: the applet crashed: the applet's HandleEvent 0x10 is not code in the event start (0), frame 0, at 0x10 "
     "(in no loaded file)"},
    {"calls_jump_wild", {}, 5, "hsim: the applet crashed: SIGSEGV in the frame timer, frame 3, at 0xdeadbeef (in no loaded file)"},
    {"calls_missing_resource", {}, 6, "run ends after frame 0 of 10: no timer is pending"},
    // The start refused: its timer was.
    {"well_behaved", {"--fail-timer", "1"}, 6, "hsim: the applet ran no frame"},
};

class AppletCalls : public testing::TestWithParam<Row> {};

TEST_P(AppletCalls, EndWithTheirStatusAndSayWhy) { hostile::RunRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Acts, AppletCalls, testing::ValuesIn(kRows), hostile::RowName);

// hsim's lines of a run of `act`, headless over the null GL, and its status.
int RunAct(const char* act, const std::vector<std::string>& options, std::string* said) {
    namespace fs = std::filesystem;
    const fs::path dir = hostile::TestFolder(std::string("hostile_calls_") + act);
    fs::create_directories(dir);
    std::vector<std::string> args = {"--headless", "--gl", "null", "--seed", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(std::string(HOSTILE_DIR) + "/" + act + ".so");
    const hsim::test::FinishedRun run = hsim::test::RunToEnd(HSIM, args, dir);
    *said = run.Said();
    fs::remove_all(dir);
    return run.status;
}

// The jump to nowhere names the applet's frame that made it, and leaves the
// graphics alone: the fault is the applet's code's, not the driver's.
TEST(WildJump, NamesTheFrameThatJumped) {
    std::string said;
    ASSERT_EQ(RunAct("calls_jump_wild", {"--frames", "10"}, &said), 5) << said;
    EXPECT_NE(said.find("hsim:   #0 calls_jump_wild.so+0x"), std::string::npos) << said;
    EXPECT_NE(said.find("CallsJumpThrough(unsigned long)+0x"), std::string::npos) << said;
    EXPECT_EQ(said.find("the fault was outside the applet's code"), std::string::npos) << said;
    EXPECT_NE(said.find("leaks: not checked: the applet did not finish"), std::string::npos) << said;
}

// A missing resource file that stops the applet's start: the run is
// otherwise clean (stop, release, no leak) but ends 6 and says so; one that
// runs all its frames ends 0, its end line as it was.
TEST(NoFrame, ARunWithoutAFrameEnds6AndSaysSo) {
    std::string said;
    ASSERT_EQ(RunAct("calls_missing_resource", {"--frames", "10"}, &said), 6) << said;
    EXPECT_NE(said.find("applet: no picture in calls_missing.bar"), std::string::npos) << said;
    EXPECT_NE(said.find("event start (0) -> not handled"), std::string::npos) << said;
    EXPECT_NE(said.find("event stop (1) -> handled"), std::string::npos) << said;
    EXPECT_NE(said.find("leaks: none"), std::string::npos) << said;
    EXPECT_NE(said.find("hsim: the applet ran no frame"), std::string::npos) << said;
    ASSERT_EQ(RunAct("well_behaved", {"--frames", "3"}, &said), 0) << said;
    EXPECT_NE(said.find("run ends after frame 3: --frames reached"), std::string::npos) << said;
    EXPECT_EQ(said.find("ran no frame"), std::string::npos) << said;
}

}  // namespace
