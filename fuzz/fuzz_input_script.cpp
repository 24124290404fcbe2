// Input script text, recordings (--record/--replay files) included: a script
// is refused with "path:line: reason" naming a line that exists, or accepted
// with steps in frame order, 'end' only last, and at most one hash a frame,
// in frame order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "inputs/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    hsim::InputScript script;
    std::string error;
    if (!hsim::ParseInputScript(text, "fuzz.txt", &script, &error)) {
        FUZZ_CHECK(error.rfind("fuzz.txt:", 0) == 0);
        const int line = std::atoi(error.c_str() + 9);
        FUZZ_CHECK(line >= 1 && line <= lines);
        FUZZ_CHECK(script.steps.empty());
        return 0;
    }
    FUZZ_CHECK(script.path == "fuzz.txt");
    int lastLine = 0;
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const hsim::ScriptStep& step = script.steps[i];
        FUZZ_CHECK(step.frame >= 1);
        FUZZ_CHECK(step.line > lastLine && step.line <= lines);
        if (i > 0) FUZZ_CHECK(step.frame >= script.steps[i - 1].frame);
        FUZZ_CHECK(!step.end || i + 1 == script.steps.size());
        lastLine = step.line;
    }
    for (size_t i = 0; i < script.hashes.size(); ++i) {
        FUZZ_CHECK(script.hashes[i].line >= 1 && script.hashes[i].line <= lines);
        if (i > 0) FUZZ_CHECK(script.hashes[i].frame > script.hashes[i - 1].frame);
    }
    // An end, when there is one, is the last step, and the run stops before
    // its frame; a run without one gets to its last step's frame and every
    // hashed frame.
    if (const auto stop = script.StopFrame()) {
        FUZZ_CHECK(*script.LastFrame() == *stop);
        FUZZ_CHECK(script.hashes.empty() || script.hashes.back().frame <= *stop);
    } else if (!script.steps.empty() || !script.hashes.empty()) {
        FUZZ_CHECK(!script.steps.empty() || *script.LastFrame() == script.hashes.back().frame);
        FUZZ_CHECK(script.steps.empty() || *script.LastFrame() >= script.steps.back().frame);
        FUZZ_CHECK(script.hashes.empty() || *script.LastFrame() >= script.hashes.back().frame);
    }
    // What a recording writes for each event must read back as that event.
    for (const hsim::ScriptStep& step : script.steps) {
        if (step.end) continue;
        const std::string line = "1 " + hsim::ScriptAction(step.event) + "\n";
        hsim::InputScript again;
        FUZZ_CHECK(hsim::ParseInputScript(line, "again.txt", &again, &error));
        FUZZ_CHECK(again.steps.size() == 1);
        const hsim::InputEvent& e = again.steps[0].event;
        FUZZ_CHECK(e.code == step.event.code && e.param1 == step.event.param1 && e.param2 == step.event.param2);
    }
    return 0;
}
