// Small images, BMP files and resource files for the resource tests, and a
// scratch folder removed at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resources/bar_file.h"
#include "resources/bmp_image.h"
#include "resources/file_bytes.h"
#include "support/scratch_dir.h"

namespace restest {

// Every byte differs from its neighbours, so a swapped channel, a flipped
// row or a padding byte read as a pixel shows.
inline hsim::RgbImage Pattern(int width, int height) {
    hsim::RgbImage image(width, height);
    const hsim::MutableRgbView pixels = image.MutableView();
    // Pixel (2, 1) gets 73, 74, 75. Up to 16 by 4 pixels no value repeats and none is 0; beyond
    // that, values recur, as row 4 wraps round to equal row 0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) pixels.Pixel(x, y)[c] = static_cast<uint8_t>(y * 64 + x * 4 + c + 1);
    return image;
}

inline std::vector<uint8_t> Bmp(const hsim::RgbImage& image) {
    std::vector<uint8_t> bmp;
    std::string error;
    // EXPECT records a failure and carries on, so the caller still gets whatever bmp holds.
    EXPECT_TRUE(hsim::EncodeBmp(image, &bmp, &error)) << error;
    return bmp;
}

struct Item {
    uint16_t id;
    std::vector<uint8_t> data;
    // Last and defaulted, so {id, data} is enough for a bitmap item.
    uint32_t type = PF_RESTYPE_BITMAP;
};

inline std::vector<uint8_t> Bar(std::initializer_list<Item> items) {
    std::vector<hsim::BarInput> inputs;
    for (const Item& item : items) inputs.push_back({item.id, item.type, item.data});
    std::vector<uint8_t> bar;
    std::string error;
    EXPECT_TRUE(hsim::BuildBar(inputs, &bar, &error)) << error;
    return bar;
}

// Overwrites four bytes, lowest first: 0x01020304 at 2 puts 04 03 02 01 in bytes 2 to 5. The
// vector is not grown; at() throws past its end.
inline void PutU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutU16At(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// The file's bytes, at most `maxBytes`; the test fails when it cannot read them.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path, size_t maxBytes) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(hsim::ReadFileBytes(path, maxBytes, &bytes, &error)) << error;
    return bytes;
}

class ScratchDir : public hsim::test::ScratchDir {
public:
    ScratchDir() : hsim::test::ScratchDir("restest") {}

    std::filesystem::path Write(const std::filesystem::path& name, const std::vector<uint8_t>& bytes) const {
        const auto full = path() / name;
        std::filesystem::create_directories(full.parent_path());
        std::string error;
        EXPECT_TRUE(hsim::WriteFileBytes(full, bytes, &error)) << error;
        return full;
    }
};

}  // namespace restest
