// A whole file read into a string, for the tests that check what a run or
// a tool wrote.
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

}  // namespace hsim::test
