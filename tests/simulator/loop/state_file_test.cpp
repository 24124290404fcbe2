// A state of the game through its file form: what comes back is the state
// that went in, and a file that is not whole, or not of this run, is
// refused with the reason.
#include "loop/state_file.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>

#include "common/exit_status.h"
#include "common/state_stream.h"
#include "loop/simulator.h"
#include "support/simulator/fake_graphics.h"
#include "support/simulator/sim_fixture.h"
#include "support/simulator/state_memory.h"

namespace hsim {
namespace {

using test::FakeGraphics;
using test::GreyBitmap;
using test::LogCapture;
using test::MemoryOf;
using test::ScriptedFrontEnd;

// The four fields all differ from one another, so a field written or read in another's place shows
// up when the decoded identity is compared one by one.
const StateIdentity kIdentity{"00ff", "240x320", 0x7000, "ab12"};

// A file of the right heading whose body is `body`, with its right hash.
std::vector<uint8_t> WithBody(const std::vector<uint8_t>& body) {
    // The empty line ends the heading and the body starts right after it. The module-build-id,
    // device and module-base lines are the ones DecodeState insists on; without them the file
    // would be refused for its heading and its fields would not be reached.
    const std::string head = "hsim state 2\nmodule-build-id none\ndevice 240x320\nmodule-base 0x0\n\n";
    StateWriter tail;
    tail.Bytes(body);
    // The hash covers the body alone, not the heading, and follows the body as the last eight
    // bytes. It goes through the StateWriter so that its byte order is the one the reader expects.
    tail.U64(XXH3_64bits(body.data(), body.size()));
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), tail.Data().begin(), tail.Data().end());
    return out;
}

class StateFileTest : public ::testing::Test {
protected:
    StateFileTest() {
        config.modulePath = TREASURE_SO;
        config.seed = 9;
        // Far more frames than any test here steps through, so the run does not come to its end
        // inside RunTo.
        config.frames = 100000;
        config.script.steps.push_back({40, false, {PF_EVT_KEY_PRESS, PF_KEY_UP, 0}, 0});
    }
    // The frame is a count from the start of the run, not a number of steps to add: RunTo(sim, 80)
    // after frame 30 takes 50 steps, and none if the run is already there. A failed ASSERT_TRUE
    // leaves only this helper, and the test goes on after the call.
    void RunTo(Simulator& sim, uint64_t frame) {
        while (sim.FramesRun() < frame) ASSERT_TRUE(sim.Step());
    }
    RunConfig config;
    LogCapture log;
    // The simulator is given the clock, the front end and the graphics from outside. As fixture
    // members they outlive the Simulator each test makes on its own stack.
    VirtualClock clock;
    ScriptedFrontEnd frontEnd;
    FakeGraphics graphics{240, 320};
};

TEST_F(StateFileTest, AStateReadBackFromItsBytesPutsTheRunBackAsTheStateItself) {
    Simulator sim(config, clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    RunTo(sim, 30);
    std::string why;
    const AppletState at30 = *sim.CaptureState(&why);
    const std::vector<uint8_t> bytes = EncodeState(at30, kIdentity);
    RunTo(sim, 80);
    const test::StateMemory first = MemoryOf(*sim.CaptureState(&why));

    AppletState read;
    StateIdentity identity;
    ASSERT_TRUE(DecodeState(bytes, &read, &identity, &why)) << why;
    EXPECT_EQ(identity.moduleBuildId, "00ff");
    EXPECT_EQ(identity.device, "240x320");
    EXPECT_EQ(identity.moduleBase, 0x7000u);
    EXPECT_EQ(identity.hsimBuild, "ab12");
    // Compared before the restore, so that a loss in the encoding is told apart from a fault in
    // putting the state back.
    EXPECT_TRUE(MemoryOf(read) == MemoryOf(at30));
    ASSERT_TRUE(sim.RestoreState(read, &why)) << why;
    // The same 50 frames are run again from 30. This relies on the restore taking FramesRun back
    // too, as otherwise the loop would not step at all.
    RunTo(sim, 80);
    EXPECT_TRUE(MemoryOf(*sim.CaptureState(&why)) == first);
    EXPECT_EQ(sim.Finish(), kExitOk);
}

TEST_F(StateFileTest, DamagedOrForeignBytesAreRefusedWithTheReason) {
    Simulator sim(config, clock, frontEnd, &graphics, GreyBitmap);
    ASSERT_TRUE(sim.Start());
    RunTo(sim, 10);
    std::string why;
    const std::vector<uint8_t> good = EncodeState(*sim.CaptureState(&why), kIdentity);
    // The first empty line ends the heading, and the 2 skips both newlines, which gives the offset
    // of the body's first byte.
    const size_t body = std::string(good.begin(), good.end()).find("\n\n") + 2;
    const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string why;
    };
    std::vector<Case> cases = {
        {"empty", {}, "not a state file of this hsim (it does not begin \"hsim state 2\")"},
        {"a recording", text("seed 7\ndevice 240x320\n"), "not a state file of this hsim (it does not begin \"hsim state 2\")"},
        {"heading cut", text("hsim state 2\ndevice 240x320\n"), "the state file ends inside its heading"},
        {"no base", text("hsim state 2\nmodule-build-id none\ndevice 240x320\n\n"),
         "the state file's heading lacks its module-build-id, device or module-base line"},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 100),
         "the state file is cut short or has bytes after its end"},
    };
    std::vector<uint8_t> flipped = good;
    // One bit is turned over well inside the body. The length and the heading stay right, so the
    // hash is what must notice it.
    flipped[body + 5000] ^= 0x40;
    cases.push_back({"one byte changed", flipped, "the state file is damaged (its hash does not match its contents)"});
    std::vector<uint8_t> longer = good;
    // The added byte gives the reason about length, not the one about the hash, although the
    // trailing bytes no longer line up: the length is judged first.
    longer.push_back(0);
    cases.push_back({"a byte more", longer, "the state file is cut short or has bytes after its end"});
    // Whole and hashed, but not a state's fields: a heap block past its
    // arena, or bytes that end early.
    cases.push_back({"fields", WithBody(std::vector<uint8_t>(64, 0xEE)),
                     "the state file's fields are not those of a state (written by another version of hsim?)"});
    for (const Case& c : cases) {
        AppletState state;
        StateIdentity identity;
        EXPECT_FALSE(DecodeState(c.bytes, &state, &identity, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    EXPECT_EQ(sim.Finish(), kExitOk);
}

// The rows fix the order of the checks: the hsim build comes before the module's build id, and
// that before the device and the base. The second row differs in both builds and names hsim's; the
// third differs in build id, device and base and names the build id. An empty reason means the
// state fits, and an empty build is written as "none".
TEST(StateIdentityTest, EachDifferenceIsSaidAndTheFirstWins) {
    const StateIdentity here{"aa11", "240x320", 0x7ffff0000000};
    const struct {
        StateIdentity loaded;
        std::string why;
    } cases[] = {
        {{"aa11", "240x320", 0x7ffff0000000}, ""},
        {{"bb22", "240x320", 0x7ffff0000000, "cc33"},
         "it was saved by another build of hsim (build cc33, this one's none)"},
        {{"bb22", "176x208", 0x1000},
         "it is of another build of the module (build id bb22, this one's aa11)"},
        {{"", "240x320", 0x7ffff0000000}, "it is of another build of the module (build id none, this one's aa11)"},
        {{"aa11", "176x208", 0x7ffff0000000}, "it is of the device 176x208, this run's is 240x320"},
        {{"aa11", "240x320", 0x7ffff1000000},
         "the module was loaded at 0x7ffff1000000 when it was saved and is at 0x7ffff0000000 now (both runs need "
         "address randomisation off, which --save-state and --load-state ask for, and the same front end)"},
    };
    for (const auto& c : cases) EXPECT_EQ(here.Mismatch(c.loaded), c.why);
}

}  // namespace
}  // namespace hsim
