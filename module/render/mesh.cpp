#include "base/base.h"
#include "render/scene.h"

// Every array pointer null until a builder fills it.
void Mesh::Construct() {
    mTexture = nullptr;
    mIndices = nullptr;
    mVertices = nullptr;
    mTexCoords = nullptr;
    mColors = nullptr;
    mIndexType = GL_UNSIGNED_SHORT;
}

// Releases the Texture record and the arrays, clearing each pointer.
void Mesh::Destroy() {
    // The GL texture itself goes with the context at display teardown.
    BaseFree(mTexture);
    mTexture = nullptr;
    BaseFree(mVertices);
    mVertices = nullptr;
    BaseFree(mIndices);
    mIndices = nullptr;
    BaseFree(mColors);
    mColors = nullptr;
    BaseFree(mTexCoords);
    mTexCoords = nullptr;
}
