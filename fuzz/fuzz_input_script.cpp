// Input script text: a script is refused with "path:line: reason" naming a
// line that exists, or accepted with steps in frame order, 'end' only last.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/input_script.h"
#include "fuzz_check.h"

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
    if (!script.steps.empty()) FUZZ_CHECK(*script.LastFrame() == script.steps.back().frame - 1);
    return 0;
}
