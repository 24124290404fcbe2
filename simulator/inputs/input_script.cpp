/*
 * Turns the text of an input script into settings, steps, frame hashes and timer lines, and turns
 * single events back into script text. ParseInputScript takes the lines in order, checks what
 * depends on earlier lines, and hands each line to a helper that returns an empty string when it
 * is good or the reason when it is not. The lists come out in frame order, and the frame queries
 * on InputScript depend on that. The caller's script is replaced only when the whole text is good.
 */
#include "inputs/input_script.h"

#include <algorithm>

#include <cinttypes>
#include <cstdio>

#include "inputs/keys.h"
#include "platform/platform.h"

namespace hsim {
namespace {

std::optional<uint32_t> Number32(std::string_view word) {
    const auto v = ParseNumber(word);
    // Checked before the cast, which would otherwise turn 4294967296 into 0.
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

// A key by name, or by code within the range a host may deliver.
std::optional<uint16_t> Key(std::string_view word) {
    // A name is tried first; a number counts only from PF_KEY_FIRST to PF_KEY_LAST, so the cast to
    // 16 bits follows a range check.
    if (auto code = KeyCodeByName(word)) return code;
    const auto v = ParseNumber(word);
    if (v && *v >= PF_KEY_FIRST && *v <= PF_KEY_LAST) return static_cast<uint16_t>(*v);
    return std::nullopt;
}

// The messages below spell out this limit and the next one as text, so a change here needs a
// change there.
constexpr uint64_t kMaxFrame = 1'000'000'000;
constexpr uint16_t kMaxScreenSide = 2048;

// A hash line: FRAME hash HEX (16 hexadecimal digits).
std::string ParseHash(const std::vector<std::string_view>& w, FrameHashLine* hash) {
    if (w.size() != 3) return "hash takes the frame's 16 hexadecimal digits";
    uint64_t value = 0;
    const std::string_view hex = w[2];
    for (const char c : hex) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return "'" + std::string(hex) + "' is not 16 hexadecimal digits (0-9, a-f)";
        // Each digit moves the value up four bits: "1f" gives 1, then 1 * 16 + 15 = 31. A word
        // that is too long merely shifts its top bits out, and the length check after the loop
        // refuses it.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    if (hex.size() != 16) return "'" + std::string(hex) + "' is not 16 hexadecimal digits (0-9, a-f)";
    hash->hash = value;
    return {};
}

// A timer line: FRAME timer REQUEST.
std::string ParseTimer(const std::vector<std::string_view>& w, TimerLine* timer) {
    // The words include the frame number and the action, so three words mean one argument.
    if (w.size() != 3) return "timer takes the number of the request that set it";
    const auto request = ParseNumber(w[2]);
    if (!request) return "timer: '" + std::string(w[2]) + "' is not a whole number";
    timer->request = *request;
    return {};
}

// Parses one step line; empty `reason` when it is good.
std::string ParseStep(const std::vector<std::string_view>& w, ScriptStep* step) {
    const std::string_view action = w[1];
    // The caller has already refused lines of fewer than two words, so this cannot wrap below
    // zero.
    const size_t args = w.size() - 2;
    auto expect = [&](size_t count) -> std::string {
        if (args == count) return {};
        // The wording covers counts of zero and one only.
        return std::string(action) + (count == 0 ? " takes no argument" : " takes one key name");
    };
    if (action == "press" || action == "release") {
        if (auto e = expect(1); !e.empty()) return e;
        const auto key = Key(w[2]);
        if (!key) return "unknown key '" + std::string(w[2]) + "'";
        step->event = {action == "press" ? PF_EVT_KEY_PRESS : PF_EVT_KEY_RELEASE, *key, 0};
        return {};
    }
    if (const auto code = LifecycleCodeByName(action)) {
        if (auto e = expect(0); !e.empty()) return e;
        step->event = {*code, 0, 0};
        return {};
    }
    if (action == "event") {
        if (args < 1 || args > 3) return "event takes a code and up to two parameters";
        // Parameters left out stay 0, so "event 5" is the same as "event 5 0 0".
        uint32_t values[3] = {0, 0, 0};
        for (size_t i = 0; i < args; ++i) {
            const auto v = Number32(w[2 + i]);
            if (!v) return "'" + std::string(w[2 + i]) + "' is not a 32-bit number";
            values[i] = *v;
        }
        step->event = {values[0], values[1], values[2]};
        return {};
    }
    if (action == "end") {
        if (auto e = expect(0); !e.empty()) return e;
        // The event stays empty; StopFrame goes by this flag, and the parser refuses any line
        // after it.
        step->end = true;
        return {};
    }
    return "unknown action '" + std::string(action) + "'";
}

// A name added here needs its own branch in ParseSetting, whose last branch takes whatever is left
// as heap-limit.
constexpr std::string_view kSettings[] = {"seed", "device", "screen", "heap-limit", "state"};

bool IsSetting(std::string_view word) {
    for (const std::string_view s : kSettings)
        if (word == s) return true;
    return false;
}

// A setting line (no frame number); empty `reason` when it is good.
std::string ParseSetting(const std::vector<std::string_view>& w, InputScript* script) {
    const std::string_view name = w[0];
    if (w.size() != 2) return std::string(name) + " takes one value";
    const std::string_view value = w[1];
    // Used after the value's own check, except for device, so a second line with a bad value is
    // refused for the value and not for the repeat.
    auto twice = [&] { return std::string(name) + " is given twice"; };
    if (name == "seed") {
        const auto v = Number32(value);
        if (!v) return "seed: '" + std::string(value) + "' is not a 32-bit number";
        // The seed is optional rather than zero by default, so a given seed of 0 still counts as
        // given.
        if (script->seed) return twice();
        script->seed = *v;
    } else if (name == "device") {
        if (!script->device.empty()) return twice();
        script->device = value;
    } else if (name == "screen") {
        const auto size = ParseScreenSize(value, kMaxScreenSide);
        if (!size) return "screen: '" + std::string(value) + "' is not WIDTHxHEIGHT with each from 1 to 2048";
        if (script->screen) return twice();
        script->screen = *size;
    } else if (name == "state") {
        const bool hex = value.size() == 16 && std::all_of(value.begin(), value.end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                         });
        if (!hex) return "state: '" + std::string(value) + "' is not 16 lower-case hexadecimal digits";
        if (!script->state.empty()) return twice();
        script->state = value;
    } else {  // heap-limit
        const auto v = ParseNumber(value);
        if (!v) return "heap-limit: '" + std::string(value) + "' is not a whole number";
        if (script->heapLimit) return twice();
        script->heapLimit = *v;
    }
    return {};
}

}  // namespace

std::optional<uint64_t> InputScript::StopFrame() const {
    for (const ScriptStep& step : steps)
        if (step.end || step.event.code == PF_EVT_STOP) return step.frame - 1;
    return std::nullopt;
}

std::optional<uint64_t> InputScript::LastFrame() const {
    // A stop wins over later lines, since steps may still follow a stop event in the script.
    if (const std::optional<uint64_t> stop = StopFrame()) return stop;
    if (steps.empty() && hashes.empty()) return std::nullopt;
    // Both lists are in frame order, so their last entries are the latest: a last step at 40 and a
    // last hash at 60 give 60. Timer lines do not count.
    return std::max(steps.empty() ? 0 : steps.back().frame, hashes.empty() ? 0 : hashes.back().frame);
}

const TimerLine* InputScript::TimerOf(uint64_t frame) const {
    // A binary search, right only because timers are in frame order. It finds the first line at or
    // after the frame, which may belong to a later one, hence the check below. The pointer refers
    // into timers and lasts only while that list is unchanged.
    const auto it = std::lower_bound(timers.begin(), timers.end(), frame,
                                     [](const TimerLine& t, uint64_t f) { return t.frame < f; });
    return it != timers.end() && it->frame == frame ? &*it : nullptr;
}

std::string ScriptAction(const InputEvent& event) {
    if (event.code == PF_EVT_KEY_PRESS || event.code == PF_EVT_KEY_RELEASE) {
        const std::string_view name = KeyNameByCode(static_cast<uint16_t>(event.param1));
        // The name was looked up by the low 16 bits alone, so a larger code could borrow another
        // key's name. Such events, and those with a second parameter, are written in the numeric
        // form, which keeps the whole value.
        if (!name.empty() && event.param1 <= UINT16_MAX && event.param2 == 0)
            return std::string(event.code == PF_EVT_KEY_PRESS ? "press " : "release ") + std::string(name);
    }
    if (const std::string_view name = LifecycleNameByCode(event.code);
        !name.empty() && event.param1 == 0 && event.param2 == 0)
        return std::string(name);
    // The longest text is "event " and three numbers of ten characters with two spaces, 38 in all,
    // so it fits.
    char text[64];
    std::snprintf(text, sizeof text, "event 0x%" PRIX32 " 0x%" PRIX32 " 0x%" PRIX32, event.code, event.param1,
                  event.param2);
    return text;
}

bool ParseInputScript(std::string_view text, const std::string& path, InputScript* script, std::string* error) {
    // Filled on the side, so a bad line leaves the caller's script as it was.
    InputScript parsed;
    parsed.path = path;
    bool ended = false;
    uint64_t lastFrame = 0;  // of the lines so far
    bool anyStep = false;
    std::string reason = ForEachLine(text, path, [&](int lineNo, const std::vector<std::string_view>& w) -> std::string {
        if (ended) return "nothing may follow 'end'";
        if (IsSetting(w[0])) {
            // Hash and timer lines count as steps here too: no setting may follow any line with a
            // frame number.
            if (anyStep) return std::string(w[0]) + " goes before the first step";
            return ParseSetting(w, &parsed);
        }
        const auto frame = ParseNumber(w[0]);
        if (!frame || *frame < 1 || *frame > kMaxFrame)
            return "'" + std::string(w[0]) + "' is not a frame number (1 to 1000000000)";
        if (w.size() < 2) return "no action after the frame number";
        // Equal frames pass, so several events can go before one frame; only a step backwards is
        // refused.
        if (*frame < lastFrame)
            return "frame " + std::to_string(*frame) + " comes after frame " + std::to_string(lastFrame) +
                   "; lines go in frame order";
        lastFrame = *frame;
        anyStep = true;
        if (w[1] == "hash") {
            FrameHashLine hash{*frame, 0, lineNo};
            if (std::string r = ParseHash(w, &hash); !r.empty()) return r;
            // Frames never decrease, so an earlier hash for this frame can only be the last one in
            // the list. The timers below use the same check.
            if (!parsed.hashes.empty() && parsed.hashes.back().frame == *frame)
                return "frame " + std::to_string(*frame) + " has a hash already";
            parsed.hashes.push_back(hash);
            return {};
        }
        if (w[1] == "timer") {
            TimerLine timer{*frame, 0, lineNo};
            if (std::string r = ParseTimer(w, &timer); !r.empty()) return r;
            if (!parsed.timers.empty() && parsed.timers.back().frame == *frame)
                return "frame " + std::to_string(*frame) + " has a timer already";
            parsed.timers.push_back(timer);
            return {};
        }
        ScriptStep step;
        step.frame = *frame;
        step.line = lineNo;
        if (std::string r = ParseStep(w, &step); !r.empty()) return r;
        // Only an end line closes the script; after a stop event more lines are accepted.
        ended = step.end;
        parsed.steps.push_back(step);
        return {};
    });
    // A hash of a frame the run never gets to could never be checked.
    if (const std::optional<uint64_t> stop = parsed.StopFrame();
        reason.empty() && stop && !parsed.hashes.empty() && parsed.hashes.back().frame > *stop) {
        // The last hash has the highest frame, so checking it covers them all. With an end at
        // frame 50 the run stops after 49, and a hash for frame 50 is refused under its own line
        // number, which was kept for this.
        const FrameHashLine& last = parsed.hashes.back();
        reason = path + ":" + std::to_string(last.line) + ": frame " + std::to_string(last.frame) +
                 " comes after the script's end (frame " + std::to_string(*stop) + ")";
    }
    if (!reason.empty()) {
        // The caller may pass null when it does not want the reason.
        if (error) *error = reason;
        return false;
    }
    *script = std::move(parsed);
    return true;
}

bool LoadInputScript(const std::string& path, InputScript* script, std::string* error) {
    std::string text;
    // A file that cannot be read leaves the script untouched, as a bad line does.
    if (!ReadTextFile(path, "input script", &text, error)) return false;
    return ParseInputScript(text, path, script, error);
}

}  // namespace hsim
