// Where the model sheet puts things: a header band with the models' names,
// a left band with the views' names, and one cell per model and view.
#pragma once

#include <array>
#include <cstdint>

namespace modelsheet {

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr int kHeaderHeight = 36;  // model names
constexpr int kLabelWidth = 84;    // view names
constexpr int kColumns = 6;        // one per model
constexpr int kRows = 3;           // one per view
constexpr int kCellWidth = (kWidth - kLabelWidth) / kColumns;
constexpr int kCellHeight = (kHeight - kHeaderHeight) / kRows;
static_assert(kLabelWidth + kColumns * kCellWidth == kWidth, "cells fill the width");
static_assert(kHeaderHeight + kRows * kCellHeight == kHeight, "cells fill the height");

// The clear colour: a neutral grey none of the textures is made of.
constexpr std::array<uint8_t, 3> kBackground = {128, 128, 128};

// A cell in screen pixels, rows counted from the top.
struct Cell {
    int x, y, width, height;
};

constexpr Cell CellAt(int column, int row) {
    return {kLabelWidth + column * kCellWidth, kHeaderHeight + row * kCellHeight, kCellWidth, kCellHeight};
}

}  // namespace modelsheet
