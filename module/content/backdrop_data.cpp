#include "content/backdrop_data.h"

namespace {

// Corners at +-1, light at x = -1 and darker at x = +1.
const GLfixed kBoxPositions[8 * 3] = {
    -65536, -65536, -65536,
    -65536, -65536, 65536,
    65536, -65536, 65536,
    65536, -65536, -65536,
    -65536, 65536, -65536,
    -65536, 65536, 65536,
    65536, 65536, 65536,
    65536, 65536, -65536,
};

const uint8_t kBoxColors[8 * 4] = {
    198, 250, 255, 0,
    198, 250, 255, 0,
    14, 162, 217, 0,
    14, 162, 217, 0,
    198, 250, 255, 0,
    198, 250, 255, 0,
    14, 162, 217, 0,
    14, 162, 217, 0,
};

// The face x = -1 is left open; every triangle turns counter-clockwise seen
// from inside, so culling shows the box only from within.
const uint16_t kBoxIndices[30] = {
    3, 0, 2, 3, 6, 7, 4, 0, 7, 2, 5, 6, 4, 6, 5,
    2, 0, 1, 6, 3, 2, 7, 0, 3, 5, 2, 1, 6, 4, 7,
};

}  // namespace

const IndexedModelData kBackdropData = {8, kBoxPositions, kBoxColors, 30, kBoxIndices};
