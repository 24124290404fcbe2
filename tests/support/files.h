// A whole file read into a string, for the tests that check what a run or
// a tool wrote, and one written from a string.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace hsim::test {

// False when the file cannot be opened; `text` then left as it was.
inline bool ReadText(const std::filesystem::path& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream whole;
    whole << in.rdbuf();
    *text = whole.str();
    return true;
}

// Empty when the file cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
    std::string text;
    ReadText(path, &text);
    return text;
}

// `text` as the whole file, made or replaced; false when it cannot be written.
inline bool WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace hsim::test
