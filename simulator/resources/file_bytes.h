// Whole-file reads and writes for the resource tools and loader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hsim {

// A C stream closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads a regular file of at most `maxBytes` bytes. False with `error` set
// (naming the path and the reason) otherwise.
bool ReadFileBytes(const std::filesystem::path& path, size_t maxBytes, std::vector<uint8_t>* out,
                   std::string* error);

// Writes `data` to a temporary file beside `path` and renames it over
// `path`, so a failed write never leaves a half-written file behind.
bool WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> data,
                    std::string* error);

}  // namespace hsim
