// The line format shared by input scripts, device profiles and key maps:
// words separated by spaces or tabs, '#' starts a comment, blank lines are
// skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hsim {

std::vector<std::string_view> SplitWords(std::string_view line);

// A whole number, decimal or 0x hexadecimal.
std::optional<uint64_t> ParseNumber(std::string_view word);

// WIDTHxHEIGHT, each side 1 to `maxSide`.
struct ScreenSize {
    uint16_t width = 0;
    uint16_t height = 0;
    bool operator==(const ScreenSize&) const = default;
};
std::optional<ScreenSize> ParseScreenSize(std::string_view text, uint16_t maxSide);

// Calls `parse` with the number and words of each line that has any; the
// first non-empty reason it returns stops the walk and comes back as
// "path:line: reason". Empty when every line was good. With
// `trailingComments` false only a line that starts with '#' is a comment
// (key maps, where '#' is a key).
std::string ForEachLine(std::string_view text, const std::string& path,
                        const std::function<std::string(int line, const std::vector<std::string_view>& words)>& parse,
                        bool trailingComments = true);

// The whole file; false with `error` set to "cannot read WHAT PATH: why".
bool ReadTextFile(const std::string& path, std::string_view what, std::string* text, std::string* error);

}  // namespace hsim
