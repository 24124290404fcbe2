/*
 * Checks both sides of a replay: hashing drawn frames against recorded hashes, and writing a
 * recording that reads back as an input script. TestFrame makes small one-colour frames, FrameHash
 * turns one into a number, and FrameHasher takes frames in order through OnFrame. Divergence can
 * be asked while frames still come; Verdict is asked with the last frame that ran and also finds
 * hashed frames the run did not reach. Recording collects events and timers, while the hashes and
 * settings are handed to Text, whose output goes through ParseInputScript.
 */
#include "inputs/replay.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace hsim {
namespace {

// A 2x2 frame of one colour, its rows `pitch` bytes apart.
struct TestFrame {
    // The pitch must be at least 6, the bytes written per row, or the last row would run past the
    // buffer. Bytes beyond the sixth keep 0xEE and act as row padding: with a pitch of 8, the last
    // two of each row.
    TestFrame(uint64_t index, uint8_t colour, int pitch = 6) : pixels(static_cast<size_t>(pitch) * 2, 0xEE) {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x) pixels[static_cast<size_t>(y * pitch + x)] = colour;
        // The frame points into this object's own pixels, so it is valid only as long as the
        // TestFrame lives, and a copy's frame would still point at the original's bytes.
        frame = {index, {pixels.data(), 2, 2, pitch}};
    }
    std::vector<uint8_t> pixels;
    Frame frame;
};

TEST(FrameHash, CoversThePixelsAndNotTheRowPadding) {
    // The index differs here as well as the pitch, so the hash must depend on neither. Both
    // temporaries live until the whole expression is done, which keeps their pixels readable.
    EXPECT_EQ(FrameHash(TestFrame(1, 7).frame), FrameHash(TestFrame(9, 7, 8).frame));
    EXPECT_NE(FrameHash(TestFrame(1, 7).frame), FrameHash(TestFrame(1, 8).frame));
    TestFrame changed(1, 7);
    // One byte in the middle of the first row is enough to change the hash. The frame sees the
    // write because it points at these pixels.
    changed.pixels[4] = 0;
    EXPECT_NE(FrameHash(TestFrame(1, 7).frame), FrameHash(changed.frame));
    // Short values are padded with zeros to 16 digits, the length a script's hash line requires.
    EXPECT_EQ(HashText(0x0123abcdULL), "000000000123abcd");
}

TEST(FrameHasher, StopsAtTheFirstFrameThatDiffers) {
    const uint64_t a = FrameHash(TestFrame(1, 1).frame), b = FrameHash(TestFrame(1, 2).frame);
    // Each entry is the frame, its expected hash and the script line it came from. Frames 2 and 3
    // can expect the hash made from frame 1, as the index is not hashed.
    FrameHasher hasher({{1, a, 10}, {2, a, 11}, {3, a, 12}});
    hasher.OnFrame(TestFrame(1, 1).frame);
    EXPECT_TRUE(hasher.Divergence().empty());
    hasher.OnFrame(TestFrame(2, 2).frame);
    EXPECT_EQ(hasher.Divergence(), "replay diverged at frame 2: expected hash " + HashText(a) + " (line 11), got " +
                                       HashText(b));
    hasher.OnFrame(TestFrame(3, 2).frame);  // the first stays the one said
    EXPECT_EQ(hasher.Verdict(3), hasher.Divergence());
    // Hashes are still gathered after the divergence, and they are those of the drawn frames: the
    // second is b, not the expected a.
    ASSERT_EQ(hasher.Hashes().size(), 3u);
    EXPECT_EQ(hasher.Hashes()[1].hash, b);
}

TEST(FrameHasher, AHashedFrameNeverDrawnIsADivergenceToo) {
    const uint64_t a = FrameHash(TestFrame(1, 1).frame);
    FrameHasher skipped({{1, a, 3}, {2, a, 4}, {3, a, 5}});
    skipped.OnFrame(TestFrame(1, 1).frame);
    // Frame 3 matches its own hash. Its arrival is what shows that frame 2 was passed over.
    skipped.OnFrame(TestFrame(3, 1).frame);  // frame 2 was never swapped
    EXPECT_EQ(skipped.Divergence(), "replay diverged: frame 2 (line 4) was never drawn");

    FrameHasher short_run({{1, a, 3}, {2, a, 4}});
    short_run.OnFrame(TestFrame(1, 1).frame);
    // No later frame has come, so frame 2 may still be drawn and nothing is wrong yet. Only the
    // Verdict, told that the run ended after frame 1, can call it missing.
    EXPECT_TRUE(short_run.Divergence().empty());
    EXPECT_EQ(short_run.Verdict(1), "replay diverged: frame 2 (line 4) was never drawn; the run ended after frame 1");
    // Without hashes to check it only gathers them.
    FrameHasher recorder({});
    recorder.OnFrame(TestFrame(1, 1).frame);
    EXPECT_TRUE(recorder.Verdict(1).empty());
}

// A recorded hash that differs from the drawn frame's in any one half must
// stop the replay: comparing (or reading back) only 32 of the 64 bits would
// let a differing frame through. The hash goes through the recording's text
// so that the reading is covered as well as the comparison.
TEST(FrameHasher, AHashDifferingInEitherHalfIsADivergence) {
    const struct {
        const char* name;
        uint64_t flip;
    } cases[] = {
        {"high 32 bits", 0xFFFFFFFF00000000ULL},
        {"top bit", 0x8000000000000000ULL},
        {"low 32 bits", 0x00000000FFFFFFFFULL},
        {"bottom bit", 0x0000000000000001ULL},
    };
    const TestFrame drawn(1, 5);
    const uint64_t hash = FrameHash(drawn.frame);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // XOR with a mask that is not zero always gives a different hash. Flipping the high 32
        // bits leaves the low 32 equal, so a comparison of the low half alone would pass it.
        const uint64_t recorded = hash ^ c.flip;
        InputScript script;
        std::string error;
        ASSERT_TRUE(ParseInputScript("1 hash " + HashText(recorded) + "\n", "r.txt", &script, &error)) << error;
        ASSERT_EQ(script.hashes.size(), 1u);
        EXPECT_EQ(script.hashes[0].hash, recorded);
        FrameHasher hasher(script.hashes);
        hasher.OnFrame(drawn.frame);
        EXPECT_EQ(hasher.Divergence(), "replay diverged at frame 1: expected hash " + HashText(recorded) +
                                           " (line 1), got " + HashText(hash));
    }
    // And the same hash is no divergence.
    FrameHasher same({{1, hash, 1}});
    same.OnFrame(drawn.frame);
    EXPECT_TRUE(same.Verdict(1).empty());
}

TEST(Recording, ItsTextIsAScriptWithTheSameSettingsEventsAndHashes) {
    Recording recording;
    recording.Event(1, {PF_EVT_KEY_PRESS, PF_KEY_UP, 0});
    recording.Event(3, {PF_EVT_SUSPEND, 0, 0});
    recording.Event(3, {0x7001, 2, 0});
    recording.Event(3, {PF_EVT_KEY_RELEASE, PF_KEY_UP, 0});
    // The line numbers are 0 because these hashes come from no script, and Text does not write
    // them.
    const std::vector<FrameHashLine> hashes = {{1, 0xA1, 0}, {2, 0xB2, 0}, {3, 0xC3, 0}, {4, 0xD4, 0}};
    Recording::Settings settings;
    settings.seed = 77;
    settings.device = "176x208";
    settings.screen = ScreenSize{100, 80};
    // The last argument is the last frame that ran. The end is written one frame later, "5 end"
    // for 4, because an end stops the run before its own frame; that is why LastFrame reads back
    // as 4. Within a frame the events keep the order they were added in, and the hash follows
    // them.
    const std::string text = recording.Text(settings, hashes, 4);
    EXPECT_EQ(text,
              "# recorded by hsim; replay with hsim --replay FILE\n"
              "seed 77\n"
              "device 176x208\n"
              "screen 100x80\n"
              "1 press up\n"
              "1 hash 00000000000000a1\n"
              "2 hash 00000000000000b2\n"
              "3 suspend\n"
              "3 event 0x7001 0x2 0x0\n"
              "3 release up\n"
              "3 hash 00000000000000c3\n"
              "4 hash 00000000000000d4\n"
              "5 end\n");
    InputScript script;
    std::string error;
    ASSERT_TRUE(ParseInputScript(text, "r.txt", &script, &error)) << error;
    EXPECT_EQ(script.seed, 77u);
    EXPECT_EQ(script.device, "176x208");
    EXPECT_EQ(script.screen, (ScreenSize{100, 80}));
    // No heap limit was set, so Text writes no line for it and it reads back as absent, not as 0.
    EXPECT_FALSE(script.heapLimit);
    ASSERT_EQ(script.hashes.size(), 4u);
    EXPECT_EQ(script.hashes[2].frame, 3u);
    EXPECT_EQ(script.hashes[2].hash, 0xC3u);
    // Four events and the end.
    ASSERT_EQ(script.steps.size(), 5u);
    EXPECT_EQ(script.steps[2].event.code, 0x7001u);
    EXPECT_EQ(script.steps[2].event.param1, 2u);
    EXPECT_EQ(script.LastFrame(), 4u);
}

// A frame's timer line goes after the events before it and before its hash,
// and reads back; going back in time forgets the timers after the frame.
TEST(Recording, TimerLinesGoBetweenAFramesEventsAndItsHashAndAreCutWithThem) {
    Recording recording;
    // Request 0 is a value like others: it is written as "1 timer 0" and not left out.
    recording.Timer(1, 0);
    recording.Event(2, {PF_EVT_KEY_PRESS, PF_KEY_UP, 0});
    recording.Timer(2, 3);
    recording.Timer(3, 1);
    const std::vector<FrameHashLine> hashes = {{1, 0xA1, 0}, {2, 0xB2, 0}, {3, 0xC3, 0}};
    Recording::Settings settings;
    settings.seed = 5;
    settings.device = "240x320";
    const std::string head =
        "# recorded by hsim; replay with hsim --replay FILE\n"
        "seed 5\n"
        "device 240x320\n"
        "1 timer 0\n"
        "1 hash 00000000000000a1\n"
        "2 press up\n"
        "2 timer 3\n"
        "2 hash 00000000000000b2\n";
    const std::string text = recording.Text(settings, hashes, 3);
    EXPECT_EQ(text, head + "3 timer 1\n3 hash 00000000000000c3\n4 end\n");
    InputScript script;
    std::string error;
    ASSERT_TRUE(ParseInputScript(text, "r.txt", &script, &error)) << error;
    ASSERT_EQ(script.timers.size(), 3u);
    EXPECT_EQ(script.TimerOf(2)->request, 3u);
    EXPECT_EQ(script.steps.size(), 2u);

    // The caller shortens the hashes itself, since the recording is handed them on each call.
    // CutAfter then has to drop the timer of frame 3, or "3 timer 1" would still stand before the
    // end.
    const std::vector<FrameHashLine> kept(hashes.begin(), hashes.begin() + 2);
    recording.CutAfter(2, settings, kept);
    EXPECT_EQ(recording.Text(settings, kept, 2), head + "3 end\n");
}

}  // namespace
}  // namespace hsim
