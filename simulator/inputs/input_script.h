// Input scripts: events for the applet, each before a given frame. The
// format is described in docs/input-scripts.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_event.h"
#include "inputs/script_text.h"
#include "platform/platform.h"

namespace hsim {

struct ScriptStep {
    uint64_t frame = 0;  // delivered before this frame runs (1 is the first)
    bool end = false;    // ends the run instead of delivering an event
    InputEvent event{};
    int line = 0;
};

// The hash of a frame's finished pixels, as a recording holds it.
struct FrameHashLine {
    uint64_t frame = 0;
    uint64_t hash = 0;
    int line = 0;
};

// Which pending timer's expiry a frame was, by the number of the request
// that set it (the applet's timer requests counted from 0 at its start, on
// from a saved state's). A run in real time records it: its clock, not
// virtual time, chose the timer.
struct TimerLine {
    uint64_t frame = 0;
    uint64_t request = 0;
    int line = 0;
};

struct InputScript {
    std::string path;
    std::vector<ScriptStep> steps;  // in file order; frames never decrease
    std::vector<FrameHashLine> hashes;  // in frame order, at most one a frame
    std::vector<TimerLine> timers;      // in frame order, at most one a frame

    // The run's settings a recording starts with; the command line wins.
    std::optional<uint32_t> seed;
    std::string device;  // empty: none given
    std::optional<ScreenSize> screen;
    std::optional<uint64_t> heapLimit;
    // The hash of the state file the recorded run started from (16 hex
    // digits); empty: it started from the applet's own start.
    std::string state;

    // The frame an `end` or a stop event ends the run after: the frame
    // before that step's; nothing when the script has neither.
    std::optional<uint64_t> StopFrame() const;
    // The last frame a run of the script gets to without --frames: the stop
    // frame, or else the later of its last step's frame (the step delivered
    // and its frame run) and its last hashed frame.
    std::optional<uint64_t> LastFrame() const;
    // The timer line of `frame`, if the script has one.
    const TimerLine* TimerOf(uint64_t frame) const;
};

// The script line for an event (without the frame): "press up", "suspend",
// "event 0x7001 0x0 0x0".
std::string ScriptAction(const InputEvent& event);

// Parses `text` as the script `path`; false with `error` set to
// "path:line: reason" for the first bad line.
bool ParseInputScript(std::string_view text, const std::string& path, InputScript* script, std::string* error);
// Reads and parses the file.
bool LoadInputScript(const std::string& path, InputScript* script, std::string* error);

}  // namespace hsim
