// The progress line of a long headless run: quiet at first, then at most
// four times a second, with what is left when the end is known.
#include <gtest/gtest.h>

#include "frontends/progress_line.h"

namespace hsim {
namespace {

TEST(ProgressLine, SaysNothingForTwoSecondsThenAtMostFourTimesASecond) {
    int64_t now = 0;
    ProgressLine progress(1000, [&now] { return now; });
    now = 1'900'000'000;
    EXPECT_FALSE(progress.Update(190));
    now = 2'000'000'000;
    EXPECT_EQ(progress.Update(200), "frame 200 of 1000, 100 fps, 8 s left");
    now = 2'200'000'000;
    EXPECT_FALSE(progress.Update(220)) << "a quarter of a second has not passed";
    now = 2'250'000'000;
    EXPECT_EQ(progress.Update(225), "frame 225 of 1000, 100 fps, 8 s left");
}

TEST(ProgressLine, TheTextWithAndWithoutAKnownEnd) {
    const struct {
        uint64_t frame;
        std::optional<uint64_t> last;
        double fps;
        const char* text;
    } cases[] = {
        {1200, 5000, 812.4, "frame 1200 of 5000, 812 fps, 5 s left"},
        {100, 100000, 800, "frame 100 of 100000, 800 fps, 2 min 5 s left"},
        {4990, 5000, 800, "frame 4990 of 5000, 800 fps, under 1 s left"},
        {1200, std::nullopt, 812, "frame 1200, 812 fps"},
        {10, 5000, 0, "frame 10 of 5000, 0 fps"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressLine::Text(c.frame, c.last, c.fps), c.text);
}

}  // namespace
}  // namespace hsim
