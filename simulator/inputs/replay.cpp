/*
 * Turns finished frames into hashes, checks them against the hashes of an earlier run, and builds
 * the script text that can replay a run. Each frame is hashed, remembered, compared with the
 * expected lines still ahead of it, and then passed down the chain. The recording side keeps
 * events and timers in memory and copies each line to a journal if there is one. It does not keep
 * hashes, so whoever asks for the whole text hands them in, and the two lists are merged by frame
 * number.
 */
#include "inputs/replay.h"

#include <sys/stat.h>
#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace hsim {
namespace {

struct StateDeleter {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

}  // namespace

// Rows that touch are hashed in one call, others row by row, and XXH3 gives the same value either
// way. At width 240 a row is 720 bytes: a pitch of 720 takes the short path, while 768 leaves out
// 48 bytes of padding per row.
uint64_t FrameHash(const Frame& frame) {
    const RgbView image = frame.image;
    const size_t row = static_cast<size_t>(image.width) * 3;
    if (image.pitch == static_cast<ptrdiff_t>(row))
        return XXH3_64bits(image.rgb, row * static_cast<size_t>(image.height));
    std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
    XXH3_64bits_reset(state.get());
    for (int y = 0; y < image.height; ++y) XXH3_64bits_update(state.get(), image.Row(y), row);
    return XXH3_64bits_digest(state.get());
}

std::string HashText(uint64_t hash) {
    // Sixteen digits and the terminating zero; 0xab becomes 00000000000000ab.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The position in expected_ stays where it is, so a frame drawn again after going back is hashed
// again but not compared a second time.
void FrameHasher::CutAfter(uint64_t keepThrough) {
    std::erase_if(seen_, [keepThrough](const FrameHashLine& line) { return line.frame > keepThrough; });
}

void FrameHasher::OnFrame(const Frame& frame) {
    const uint64_t hash = FrameHash(frame);
    seen_.push_back({frame.index, hash, 0});
    if (taken_) taken_(seen_.back());
    // Relies on expected_ rising by frame. With lines for frames 3 and 5, and 5 drawn right after
    // 2, the line for 3 is still waiting when 5 arrives and is reported as never drawn. The first
    // divergence ends the checking for good, but frames are still hashed and passed on.
    while (divergence_.empty() && nextExpected_ < expected_.size() && expected_[nextExpected_].frame <= frame.index) {
        const FrameHashLine& want = expected_[nextExpected_++];
        if (want.frame < frame.index) {
            divergence_ = "replay diverged: frame " + std::to_string(want.frame) + " (line " +
                          std::to_string(want.line) + ") was never drawn";
        } else if (want.hash != hash) {
            divergence_ = "replay diverged at frame " + std::to_string(frame.index) + ": expected hash " +
                          HashText(want.hash) + " (line " + std::to_string(want.line) + "), got " + HashText(hash);
        }
    }
    if (next_ && next_->WantsFrame(frame.index)) next_->OnFrame(frame);
}

std::string FrameHasher::Verdict(uint64_t lastFrame) const {
    if (!divergence_.empty()) return divergence_;
    // Lines still waiting here belong to frames later than any that was drawn, so OnFrame had no
    // chance to report them.
    if (nextExpected_ < expected_.size()) {
        const FrameHashLine& want = expected_[nextExpected_];
        return "replay diverged: frame " + std::to_string(want.frame) + " (line " + std::to_string(want.line) +
               ") was never drawn; the run ended after frame " + std::to_string(lastFrame);
    }
    return {};
}

namespace {

std::string SettingsText(const Recording::Settings& settings) {
    std::string text = "# recorded by hsim; replay with hsim --replay FILE\n";
    if (!settings.module.empty())
        text += "# module " + settings.module + ", build id " +
                (settings.buildId.empty() ? std::string("none") : settings.buildId) + "\n";
    text += "seed " + std::to_string(settings.seed) + "\n";
    text += "device " + settings.device + "\n";
    if (settings.screen)
        text += "screen " + std::to_string(settings.screen->width) + "x" + std::to_string(settings.screen->height) + "\n";
    if (settings.heapLimit) text += "heap-limit " + std::to_string(*settings.heapLimit) + "\n";
    if (!settings.state.empty()) text += "state " + settings.state + "\n";
    return text;
}

}  // namespace

void Recording::Begin(Journal* journal, const Settings& settings) {
    journal_ = journal;
    ToJournal(SettingsText(settings));
}

void Recording::ToJournal(const std::string& text) {
    if (journal_) journal_->Append(text);
}

// The journal gets the line before it is moved into steps_, which would leave it empty. Frame 12
// with "timer 3" is written as "12 timer 3".
void Recording::Add(uint64_t frame, std::string line) {
    line = std::to_string(frame) + " " + line + "\n";
    ToJournal(line);
    steps_.push_back({frame, std::move(line)});
}

void Recording::Event(uint64_t frame, const InputEvent& event) { Add(frame, ScriptAction(event)); }

void Recording::Timer(uint64_t frame, uint64_t request) { Add(frame, "timer " + std::to_string(request)); }

void Recording::Hash(const FrameHashLine& line) {
    ToJournal(std::to_string(line.frame) + " hash " + HashText(line.hash) + "\n");
}

std::string Recording::Lines(const std::vector<FrameHashLine>& hashes) const {
    std::string text;
    // Events before frame F, and the timer it was, come before F's hash:
    // they were before it ran.
    size_t h = 0;
    for (const Step& step : steps_) {
        // Strictly less, so on a tie the step goes first: a step at 5 with hashes for 4 and 5
        // gives hash 4, the step, hash 5. Both lists must already be in frame order.
        for (; h < hashes.size() && hashes[h].frame < step.frame; ++h)
            text += std::to_string(hashes[h].frame) + " hash " + HashText(hashes[h].hash) + "\n";
        text += step.line;
    }
    for (; h < hashes.size(); ++h)
        text += std::to_string(hashes[h].frame) + " hash " + HashText(hashes[h].hash) + "\n";
    return text;
}

std::string Recording::Text(const Settings& settings, const std::vector<FrameHashLine>& hashes,
                            uint64_t lastFrame) const {
    // The end line names the first frame that did not run: after last frame 99 it is "100 end".
    return SettingsText(settings) + Lines(hashes) + std::to_string(lastFrame + 1) + " end\n";
}

// The hashes are written as given, so the caller must have cut its own list to the same frame
// first. No end line is written, since more lines will follow.
void Recording::CutAfter(uint64_t keepThrough, const Settings& settings, const std::vector<FrameHashLine>& hashes) {
    std::erase_if(steps_, [keepThrough](const Step& step) { return step.frame > keepThrough; });
    if (!journal_) return;
    // Written again from the start: the lines cut are in it already.
    journal_->Restart();
    ToJournal(SettingsText(settings) + Lines(hashes));
}

}  // namespace hsim
