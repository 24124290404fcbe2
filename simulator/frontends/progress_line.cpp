/*
 * Turns frame numbers and a wall clock into a throttled status line. Each finished frame goes
 * through Update, which decides by elapsed time whether a line is due; Text formats it and
 * FrameEnds passes it to the log. The speed is the average since construction, not since the last
 * line.
 */
#include "frontends/progress_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/log.h"

namespace hsim {
namespace {

constexpr int64_t kQuietNs = 2'000'000'000;   // a run shorter than this shows nothing
constexpr int64_t kEveryNs = 250'000'000;     // the line changes at most this often

// "5 s", "2 min 5 s", "under 1 s".
std::string Duration(double seconds) {
    if (seconds < 1) return "under 1 s";
    // Rounded before it is split, so 59.6 gives "1 min 0 s" and not "60 s".
    const auto whole = static_cast<long long>(std::llround(seconds));
    char text[48];
    if (whole < 60) std::snprintf(text, sizeof text, "%lld s", whole);
    else std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(std::optional<uint64_t> lastFrame, WallNs now)
    : lastFrame_(lastFrame), now_(std::move(now)), startNs_(now_()) {}

int64_t ProgressLine::SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> ProgressLine::Update(uint64_t frame) {
    const int64_t now = now_();
    const int64_t elapsed = now - startNs_;
    // Past this test elapsed is at least two seconds, so the division below is never by zero.
    if (elapsed < kQuietNs || (shownNs_ && now - *shownNs_ < kEveryNs)) return std::nullopt;
    shownNs_ = now;
    return Text(frame, lastFrame_, static_cast<double>(frame) * 1e9 / static_cast<double>(elapsed));
}

std::string ProgressLine::Text(uint64_t frame, std::optional<uint64_t> lastFrame, double fps) {
    char head[96];
    if (lastFrame)
        std::snprintf(head, sizeof head, "frame %llu of %llu, %.0f fps", static_cast<unsigned long long>(frame),
                      static_cast<unsigned long long>(*lastFrame), fps);
    else
        std::snprintf(head, sizeof head, "frame %llu, %.0f fps", static_cast<unsigned long long>(frame), fps);
    std::string text = head;
    // The frame numbers are unsigned: past the last frame the difference would wrap to a huge
    // time. With 1200 of 5000 at 812 fps, 3800 / 812 is 4.68, shown as 5 s.
    if (lastFrame && fps > 0 && *lastFrame >= frame)
        text += ", " + Duration(static_cast<double>(*lastFrame - frame) / fps) + " left";
    return text;
}

void ProgressLine::FrameEnds(uint64_t frame) {
    if (const auto text = Update(frame)) Log::Get().Status(*text);
}

void ProgressLine::Finish() { Log::Get().Status({}); }

}  // namespace hsim
