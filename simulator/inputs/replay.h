// --record and --replay: the hash of each finished frame, and the recording
// itself, an input script that starts with the run's settings and holds every
// event delivered with the frame it came before, the timer a frame was when
// the run's clock chose it, and each frame's hash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame.h"
#include "inputs/input_script.h"

namespace hsim {

// 64-bit XXH3 over the frame's RGB rows, top down, without row padding.
uint64_t FrameHash(const Frame& frame);
// 16 lower-case hexadecimal digits.
std::string HashText(uint64_t hash);

// Hashes every frame on its way to `next`; with `expected`, checks each
// frame that has one and stops at the first that differs.
class FrameHasher : public FrameSink {
public:
    explicit FrameHasher(std::vector<FrameHashLine> expected) : expected_(std::move(expected)) {}
    void SetNext(FrameSink* next) { next_ = next; }
    // Told each frame's hash as it is taken (may be null).
    void SetHashTaken(std::function<void(const FrameHashLine&)> taken) { taken_ = std::move(taken); }

    bool WantsFrame(uint64_t) override { return true; }
    void OnFrame(const Frame& frame) override;

    // The first divergence, as one line; empty while the frames agree.
    const std::string& Divergence() const { return divergence_; }
    // After the run (`lastFrame` ran): a divergence, or that a hashed frame
    // was never drawn; empty when the replay held.
    std::string Verdict(uint64_t lastFrame) const;
    bool Checking() const { return !expected_.empty(); }

    const std::vector<FrameHashLine>& Hashes() const { return seen_; }
    // Forgets the hashes of the frames after `keepThrough` (the run went
    // back in time, and those frames are to come again).
    void CutAfter(uint64_t keepThrough);

private:
    FrameSink* next_ = nullptr;
    std::function<void(const FrameHashLine&)> taken_;
    std::vector<FrameHashLine> expected_;
    size_t nextExpected_ = 0;
    std::vector<FrameHashLine> seen_;
    std::string divergence_;
};

// What --record writes, gathered during the run.
class Recording {
public:
    struct Settings {
        uint32_t seed = 0;
        std::string device;
        std::optional<ScreenSize> screen;    // when it is not the device's
        std::optional<uint64_t> heapLimit;   // when it is not the device's
        std::string state;                   // the state file's hash, when the run started from one
        // The module's file name and GNU build id, said in a comment: what a
        // recording replays with is then known (empty: not said).
        std::string module;
        std::string buildId;
    };

    // Where the lines go as they come (a file the run's owner keeps): a run
    // that never reaches its end (hsim itself killed) leaves a recording up
    // to there, which the whole, written by the owner from Text, replaces.
    class Journal {
    public:
        virtual ~Journal() = default;
        virtual void Append(std::string_view text) = 0;
        // What was appended is dropped: what comes next starts it again.
        virtual void Restart() = 0;
    };

    Recording() = default;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Gives `journal` (null: none, borrowed) the settings now and each
    // event and hash line as it comes.
    void Begin(Journal* journal, const Settings& settings);

    // An event delivered before frame `frame`.
    void Event(uint64_t frame, const InputEvent& event);
    // Frame `frame` was the expiry of the timer of request `request`.
    void Timer(uint64_t frame, uint64_t request);
    // Frame `line.frame`'s hash, as it is taken.
    void Hash(const FrameHashLine& line);

    // Forgets the events and timers after frame `keepThrough` (the run went
    // back in time) and writes what is left, with `hashes`, over what was
    // written so far; the lines to come are added to it as before.
    void CutAfter(uint64_t keepThrough, const Settings& settings, const std::vector<FrameHashLine>& hashes);

    // The script text: settings, then events, timers and hashes in frame
    // order, then an end line after `lastFrame`.
    std::string Text(const Settings& settings, const std::vector<FrameHashLine>& hashes, uint64_t lastFrame) const;
    // The journal has done its part (the whole is to replace it).
    void EndJournal() { journal_ = nullptr; }

private:
    // An event's or a timer's line, with its frame.
    struct Step {
        uint64_t frame;
        std::string line;
    };
    void Add(uint64_t frame, std::string line);
    void ToJournal(const std::string& line);
    // The events, timers and hashes, in frame order, without the end line.
    std::string Lines(const std::vector<FrameHashLine>& hashes) const;

    std::vector<Step> steps_;  // in the order they came
    Journal* journal_ = nullptr;
};

}  // namespace hsim
