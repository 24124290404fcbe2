#include "render/models.h"

#include <string.h>

#include "base/base.h"
#include "content/backdrop_data.h"
#include "content/model_data.h"
#include "render/scene.h"

namespace {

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

// Corner k's position from x, y, z at 3k of the record's list.
void CopyPositions(Vec3* vertices, const GLfixed* positions, uint16_t n) {
    for (uint16_t k = 0; k < n; ++k) {
        vertices[k].x = positions[3 * k];
        vertices[k].y = positions[3 * k + 1];
        vertices[k].z = positions[3 * k + 2];
    }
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
    CopyPositions(mesh->mVertices, data.mPositions, n);
    for (uint16_t k = 0; k < n; ++k) mesh->mIndices[k] = k;
    memcpy(mesh->mTexCoords, data.mTexCoords, sizeof(GLfixed) * 2 * n);
    return mesh;
}

}  // namespace

Mesh* BuildPursuerModel() { return BuildTextured(kPursuerData); }
Mesh* BuildPlayerModel() { return BuildTextured(kPlayerData); }
Mesh* BuildTreasureModel() { return BuildTextured(kTreasureData); }
Mesh* BuildShoreModelA() { return BuildTextured(kShoreAData); }
Mesh* BuildShoreModelB() { return BuildTextured(kShoreBData); }

// One vertex and colour per corner, the indices as the record lists them.
Mesh* BuildBackdropModel() {
    const IndexedModelData& data = kBackdropData;
    Mesh* mesh = NewMesh();
    if (!mesh) return nullptr;
    const uint16_t n = data.mCount;
    mesh->mVertexCount = n;
    mesh->mColorCount = static_cast<int16_t>(n);
    mesh->mIndexCount = data.mIndexCount;
    mesh->mVertices = BASE_NEW_ARRAY(Vec3, n);
    if (!mesh->mVertices) return Abandon(mesh);
    mesh->mIndices = BASE_NEW_ARRAY(uint16_t, data.mIndexCount);
    if (!mesh->mIndices) return Abandon(mesh);
    mesh->mColors = BASE_NEW_ARRAY(uint8_t, 4 * n);
    if (!mesh->mColors) return Abandon(mesh);
    CopyPositions(mesh->mVertices, data.mPositions, n);
    memcpy(mesh->mIndices, data.mIndices, sizeof(uint16_t) * data.mIndexCount);
    memcpy(mesh->mColors, data.mColors, 4 * n);
    return mesh;
}
