// Input scripts: events for the applet, each before a given frame. The
// format is described in docs/input-scripts.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/front_end.h"
#include "platform/platform.h"

namespace hsim {

struct ScriptStep {
    uint64_t frame = 0;  // delivered before this frame runs (1 is the first)
    bool end = false;    // ends the run instead of delivering an event
    InputEvent event{};
    int line = 0;
};

struct InputScript {
    std::string path;
    std::vector<ScriptStep> steps;  // in file order; frames never decrease

    // The last frame the run gets to, when the script ends it: the frame
    // before its last step.
    std::optional<uint64_t> LastFrame() const;
};

// Parses `text` as the script `path`; false with `error` set to
// "path:line: reason" for the first bad line.
bool ParseInputScript(std::string_view text, const std::string& path, InputScript* script, std::string* error);
// Reads and parses the file.
bool LoadInputScript(const std::string& path, InputScript* script, std::string* error);

}  // namespace hsim
