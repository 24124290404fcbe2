/*
 * Splits script text into lines and words and converts words to numbers and screen sizes, refusing
 * anything that does not parse to its last character. ForEachLine strips comments and passes each
 * line's words to the caller's parser, whose first complaint ends the walk. The words are views
 * into the caller's text, so that text must outlive them.
 */
#include "inputs/script_text.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace hsim {

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of a line leave an empty stretch, which is not a word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::optional<uint64_t> ParseNumber(std::string_view word) {
    int base = 10;
    // A bare "0x" is too short for this branch and then fails as decimal, since parsing stops at
    // the x. "0x1F" gives 31.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // from_chars takes no sign for an unsigned value and reports overflow through ec; the end test
    // turns down words such as "12ab".
    if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
    return value;
}

std::optional<ScreenSize> ParseScreenSize(std::string_view text, uint16_t maxSide) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto side = [maxSide](std::string_view digits) -> std::optional<uint16_t> {
        uint64_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // "240x320x2" fails here, as its second side is "320x2". The upper bound is itself 16 bits
        // wide, so the cast below loses nothing.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || v < 1 || v > maxSide)
            return std::nullopt;
        return static_cast<uint16_t>(v);
    };
    const auto w = side(text.substr(0, x));
    const auto h = side(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return ScreenSize{*w, *h};
}

std::string ForEachLine(std::string_view text, const std::string& path,
                        const std::function<std::string(int, const std::vector<std::string_view>&)>& parse,
                        bool trailingComments) {
    int lineNo = 0;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The last line may lack a newline; then everything left is taken and the loop ends.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        ++lineNo;
        const size_t hash = trailingComments ? line.find('#') : line.find_first_not_of(" \t");
        if (hash != std::string_view::npos && line[hash] == '#') line = line.substr(0, hash);
        // Drops the carriage return of a CRLF line, which would otherwise stick to the last word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto words = SplitWords(line);
        // Skipped lines have been counted already, so reported numbers match the file.
        if (words.empty()) continue;
        if (std::string reason = parse(lineNo, words); !reason.empty())
            return path + ":" + std::to_string(lineNo) + ": " + reason;
    }
    return {};
}

bool ReadTextFile(const std::string& path, std::string_view what, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    if (in) contents << in.rdbuf();
    // An empty file sets the fail bit on `contents`, not on `in`, so it reads as empty text and
    // succeeds.
    if (!in || in.bad()) {
        if (error) *error = "cannot read " + std::string(what) + " " + path + ": " + std::strerror(errno);
        return false;
    }
    *text = contents.str();
    return true;
}

}  // namespace hsim
