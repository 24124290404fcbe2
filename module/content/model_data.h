// The constant triangle lists of the five textured models, written by
// tools/modelgen into model_data.cpp. Each corner has its own position and
// texture coordinate, so the index of corner k is k.
#ifndef MODULE_CONTENT_MODEL_DATA_H
#define MODULE_CONTENT_MODEL_DATA_H

#include "platform/platform.h"

struct ModelData {
    uint16_t mCount;             // corners: three per triangle
    const GLfixed* mPositions;   // x, y, z per corner
    const GLfixed* mTexCoords;   // s, t per corner
};

extern const ModelData kPursuerData;
extern const ModelData kPlayerData;
extern const ModelData kTreasureData;
extern const ModelData kShoreAData;
extern const ModelData kShoreBData;

#endif
