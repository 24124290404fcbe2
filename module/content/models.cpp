#include "content/models.h"

#include <string.h>

#include "base/base.h"
#include "content/model_data.h"
#include "render/scene.h"

namespace {

// The backdrop box: corners at +-1, light at x = -1 and darker at x = +1.
// The face x = -1 is left open; every triangle turns counter-clockwise seen
// from inside, so culling shows the box only from within.
const GLfixed kBoxVertices[8 * 3] = {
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

const uint16_t kBoxIndices[30] = {
    3, 0, 2, 3, 6, 7, 4, 0, 7, 2, 5, 6, 4, 6, 5,
    2, 0, 1, 6, 3, 2, 7, 0, 3, 5, 2, 1, 6, 4, 7,
};

// A constructed, empty Mesh, or null.
Mesh* NewMesh() {
    Mesh* mesh = BASE_NEW(Mesh);
    if (mesh) mesh->Construct();
    return mesh;
}

// Frees a half-built mesh and everything it took so far.
Mesh* Abandon(Mesh* mesh) {
    mesh->Destroy();
    BaseFree(mesh);
    return nullptr;
}

// A textured triangle list: one vertex, one pair and one index per corner.
Mesh* BuildTextured(const ModelData& data) {
    Mesh* mesh = NewMesh();
    if (!mesh) return nullptr;
    uint16_t n = data.mCount;
    mesh->mVertexCount = n;
    mesh->mTexCoordCount = n;
    mesh->mIndexCount = n;
    mesh->mColorCount = 0;
    mesh->mVertices = BASE_NEW_ARRAY(Vec3, n);
    if (!mesh->mVertices) return Abandon(mesh);
    mesh->mIndices = BASE_NEW_ARRAY(uint16_t, n);
    if (!mesh->mIndices) return Abandon(mesh);
    mesh->mTexCoords = BASE_NEW_ARRAY(GLfixed, 2 * n);
    if (!mesh->mTexCoords) return Abandon(mesh);
    for (uint16_t k = 0; k < n; ++k) {
        mesh->mVertices[k].x = data.mPositions[3 * k];
        mesh->mVertices[k].y = data.mPositions[3 * k + 1];
        mesh->mVertices[k].z = data.mPositions[3 * k + 2];
        mesh->mIndices[k] = k;
    }
    memcpy(mesh->mTexCoords, data.mTexCoords, sizeof(GLfixed) * 2 * n);
    return mesh;
}

}  // namespace

Mesh* BuildPursuerModel() { return BuildTextured(kPursuerData); }
Mesh* BuildPlayerModel() { return BuildTextured(kPlayerData); }
Mesh* BuildTreasureModel() { return BuildTextured(kTreasureData); }
Mesh* BuildShoreModelA() { return BuildTextured(kShoreAData); }
Mesh* BuildShoreModelB() { return BuildTextured(kShoreBData); }

Mesh* BuildBackdropModel() {
    Mesh* mesh = NewMesh();
    if (!mesh) return nullptr;
    mesh->mVertexCount = 8;
    mesh->mColorCount = 8;
    mesh->mIndexCount = 30;
    mesh->mVertices = BASE_NEW_ARRAY(Vec3, 8);
    if (!mesh->mVertices) return Abandon(mesh);
    mesh->mIndices = BASE_NEW_ARRAY(uint16_t, 30);
    if (!mesh->mIndices) return Abandon(mesh);
    mesh->mColors = BASE_NEW_ARRAY(uint8_t, 8 * 4);
    if (!mesh->mColors) return Abandon(mesh);
    for (int k = 0; k < 8; ++k) {
        mesh->mVertices[k].x = kBoxVertices[3 * k];
        mesh->mVertices[k].y = kBoxVertices[3 * k + 1];
        mesh->mVertices[k].z = kBoxVertices[3 * k + 2];
    }
    memcpy(mesh->mIndices, kBoxIndices, sizeof(kBoxIndices));
    memcpy(mesh->mColors, kBoxColors, sizeof(kBoxColors));
    return mesh;
}
