// The backdrop box: the one model coloured per corner instead of textured,
// its eight corners shared by the index list of its ten triangles.
#ifndef MODULE_CONTENT_BACKDROP_DATA_H
#define MODULE_CONTENT_BACKDROP_DATA_H

#include "platform/platform.h"

struct IndexedModelData {
    uint16_t mCount;             // corners
    const GLfixed* mPositions;   // x, y, z per corner
    const uint8_t* mColors;      // r, g, b, a per corner
    uint16_t mIndexCount;        // three per triangle
    const uint16_t* mIndices;
};

extern const IndexedModelData kBackdropData;

#endif
