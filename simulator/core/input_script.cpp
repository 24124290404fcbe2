/*
 * Turns the text of an input script into steps, each a frame number with an event or the end mark.
 * LoadInputScript reads the file and hands its text to ParseInputScript, which cuts it into lines,
 * strips comments and passes the words to ParseStep. ParseStep checks one line by itself; rules
 * between lines, such as frame order and nothing after `end`, are kept by ParseInputScript. The
 * first bad line stops the parse, with its path and line number in the error.
 */
#include "core/input_script.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/keys.h"
#include "platform/platform.h"

namespace hsim {
namespace {

// The words are views into `line`, so they are good only as long as the text behind it.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of a line leave `start` equal to `i`, and no empty word is added.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A whole number, decimal or 0x hexadecimal.
std::optional<uint64_t> Number(std::string_view word) {
    int base = 10;
    // A bare "0x" is too short for this, stays decimal and fails below at the 'x'.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The whole word must be used up: "12a" stops at the 'a' and is refused, as are signs and
    // values over 64 bits.
    if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
    return value;
}

std::optional<uint32_t> Number32(std::string_view word) {
    const auto v = Number(word);
    // Refused, not cut down: 0x100000000 would otherwise turn into 0.
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

// A key by name, or by code within the range a host may deliver.
std::optional<uint16_t> Key(std::string_view word) {
    // Names go first, so a word that KeyCodeByName knows is never read as a number.
    if (auto code = KeyCodeByName(word)) return code;
    const auto v = Number(word);
    if (v && *v >= PF_KEY_FIRST && *v <= PF_KEY_LAST) return static_cast<uint16_t>(*v);
    return std::nullopt;
}

// ParseStep's error message spells this limit out, so change both together.
constexpr uint64_t kMaxFrame = 1'000'000'000;

// Parses one line without its comment; empty `reason` when it is good.
std::string ParseStep(const std::vector<std::string_view>& w, ScriptStep* step) {
    // Needs at least one word; ParseInputScript skips blank lines before it calls this.
    const auto frame = Number(w[0]);
    if (!frame || *frame < 1 || *frame > kMaxFrame)
        return "'" + std::string(w[0]) + "' is not a frame number (1 to 1000000000)";
    step->frame = *frame;
    if (w.size() < 2) return "no action after the frame number";
    const std::string_view action = w[1];
    const size_t args = w.size() - 2;
    // The wording fits only counts of 0 and 1, the two it is called with.
    auto expect = [&](size_t count) -> std::string {
        if (args == count) return {};
        return std::string(action) + (count == 0 ? " takes no argument" : " takes one key name");
    };
    if (action == "press" || action == "release") {
        if (auto e = expect(1); !e.empty()) return e;
        const auto key = Key(w[2]);
        if (!key) return "unknown key '" + std::string(w[2]) + "'";
        step->event = {action == "press" ? PF_EVT_KEY_PRESS : PF_EVT_KEY_RELEASE, *key, 0};
        return {};
    }
    if (action == "stop" || action == "suspend" || action == "resume") {
        if (auto e = expect(0); !e.empty()) return e;
        const uint32_t code = action == "stop" ? PF_EVT_STOP : action == "suspend" ? PF_EVT_SUSPEND : PF_EVT_RESUME;
        step->event = {code, 0, 0};
        return {};
    }
    if (action == "event") {
        if (args < 1 || args > 3) return "event takes a code and up to two parameters";
        // Parameters left out stay zero: "3 event 0x10 5" gives code 16, param1 5 and param2 0 at
        // frame 3.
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
        step->end = true;
        return {};
    }
    return "unknown action '" + std::string(action) + "'";
}

}  // namespace

std::optional<uint64_t> InputScript::LastFrame() const {
    if (steps.empty()) return std::nullopt;
    // Steps are in frame order, so the last has the highest frame: 10 there gives 9. Parsed frames
    // start at 1, so this can't wrap below zero.
    return steps.back().frame - 1;
}

bool ParseInputScript(std::string_view text, const std::string& path, InputScript* script, std::string* error) {
    // Built aside and moved out only at the end, so a failed parse leaves `*script` as it was.
    InputScript parsed;
    parsed.path = path;
    int lineNo = 0;
    bool ended = false;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline takes all the text that is left, which ends the loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        ++lineNo;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        // Words doesn't split at '\r', so without this the last word of a line in a CRLF file
        // would carry it, and a blank line would count as a word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto words = Words(line);
        if (words.empty()) continue;
        auto fail = [&](const std::string& reason) {
            if (error) *error = path + ":" + std::to_string(lineNo) + ": " + reason;
            return false;
        };
        // Tested after blank lines are skipped, so comments and empty lines may still follow
        // `end`.
        if (ended) return fail("nothing may follow 'end'");
        ScriptStep step;
        step.line = lineNo;
        if (std::string reason = ParseStep(words, &step); !reason.empty()) return fail(reason);
        // Equal frames are allowed and keep their order in the file: 5, 5, 9 is good, while 5
        // after 9 fails.
        if (!parsed.steps.empty() && step.frame < parsed.steps.back().frame)
            return fail("frame " + std::to_string(step.frame) + " comes after frame " +
                        std::to_string(parsed.steps.back().frame) + "; lines go in frame order");
        ended = step.end;
        parsed.steps.push_back(step);
    }
    *script = std::move(parsed);
    return true;
}

bool LoadInputScript(const std::string& path, InputScript* script, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read input script " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file sets the fail bit on `text`, not on `in`, and so loads as a script without
    // steps.
    text << in.rdbuf();
    if (in.bad()) {
        if (error) *error = "cannot read input script " + path + ": " + std::strerror(errno);
        return false;
    }
    return ParseInputScript(text.str(), path, script, error);
}

}  // namespace hsim
