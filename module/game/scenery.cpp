#include "game/scenery.h"

#include "game/world.h"

namespace {

// The water square reaches 5 units past the area; its texture repeats 15 times.
const GLfixed kWaterNear = FixedFromInt(-5);
const GLfixed kWaterFar = FixedFromInt(35);
const GLfixed kWaterRepeat = FixedFromInt(15);
// Offset step per frame and the bounds past which the drift turns.
const GLfixed kOffsetStep = FixedFromReal(0.01);
const GLfixed kOffsetTurn = FixedFromInt(15);
// The second layer floats 0.1 above the first.
const GLfixed kLayerGap = FixedFromReal(0.1);

// A shore object at `position` with the upright tilt and a random yaw byte.
void FaceShore(SceneObject* object, const Vec3& position) {
    object->mPosition = position;
    const uint8_t yaw = BaseRandomByte();
    object->mRotation = Vec3{WORLD_UPRIGHT_X, FixedFromInt(yaw % 360), 0};
}

// Random model, spot and yaw for the three shore objects; the order of the
// nine random bytes is fixed. False when a model could not be built.
bool PlaceShore(SceneObject* shore, ModelLibrary* models) {
    shore[0].mMesh = models->GetRandomShoreModel();
    const uint8_t a = BaseRandomByte();
    FaceShore(&shore[0], Vec3{FixedFromInt(-2), 0, FixedFromInt(a % 30)});
    const uint8_t c = BaseRandomByte();
    shore[1].mMesh = models->GetRandomShoreModel();
    FaceShore(&shore[1], Vec3{FixedFromInt(c % 30), 0, FixedFromInt(-3)});
    const uint8_t e = BaseRandomByte();
    shore[2].mMesh = models->GetRandomShoreModel();
    FaceShore(&shore[2], Vec3{FixedFromInt(32), 0, FixedFromInt(e % 30)});
    return shore[0].mMesh && shore[1].mMesh && shore[2].mMesh;
}

// Fills the water's four corners, texture coordinates and two triangles.
void FillWater(Vec3* vertices, GLfixed* texCoords, uint16_t* indices) {
    const Vec3 corners[4] = {{kWaterNear, 0, kWaterNear},
                             {kWaterNear, 0, kWaterFar},
                             {kWaterFar, 0, kWaterNear},
                             {kWaterFar, 0, kWaterFar}};
    const GLfixed st[8] = {0, 0, kWaterRepeat, 0, 0, kWaterRepeat, kWaterRepeat, kWaterRepeat};
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 4; ++i) vertices[i] = corners[i];
    for (int i = 0; i < 8; ++i) texCoords[i] = st[i];
    for (int i = 0; i < 6; ++i) indices[i] = order[i];
}

// The water mesh without its texture, or null (nothing kept) without memory.
Mesh* BuildWaterMesh() {
    Vec3* vertices = BASE_NEW_ARRAY(Vec3, 4);
    GLfixed* texCoords = vertices ? BASE_NEW_ARRAY(GLfixed, 8) : nullptr;
    uint16_t* indices = texCoords ? BASE_NEW_ARRAY(uint16_t, 6) : nullptr;
    Mesh* mesh = indices ? BASE_NEW(Mesh) : nullptr;
    if (!mesh) {
        BaseFree(indices);
        BaseFree(texCoords);
        BaseFree(vertices);
        return nullptr;
    }
    mesh->Construct();
    FillWater(vertices, texCoords, indices);
    mesh->mVertices = vertices;
    mesh->mTexCoords = texCoords;
    mesh->mIndices = indices;
    mesh->mVertexCount = 4;
    mesh->mTexCoordCount = 4;
    mesh->mIndexCount = 6;
    return mesh;
}

// Destroys and frees the Scenery's own water mesh.
void FreeWaterMesh(Mesh* mesh) {
    if (!mesh) return;
    mesh->Destroy();
    BaseFree(mesh);
}

// The textured water surface at the origin, or null (nothing kept).
SceneObject* NewWater(Shell* shell) {
    Mesh* mesh = BuildWaterMesh();
    Texture* texture = mesh ? BASE_NEW(Texture) : nullptr;
    if (!texture) {
        FreeWaterMesh(mesh);
        return nullptr;
    }
    LoadTexture(texture, TEX_WATER, shell);
    mesh->mTexture = texture;
    SceneObject* water = NewSceneObject();
    if (!water) {
        FreeWaterMesh(mesh);
        return nullptr;
    }
    water->mMesh = mesh;
    return water;
}

// Moves the drift one step and turns it once it passes +-15.
void StepOffset(Scenery& scenery) {
    scenery.mWaterOffset += scenery.mOffsetFalling ? -kOffsetStep : kOffsetStep;
    if (scenery.mWaterOffset > kOffsetTurn)
        scenery.mOffsetFalling = 1;
    else if (scenery.mWaterOffset < -kOffsetTurn)
        scenery.mOffsetFalling = 0;
}

// First layer: texture coordinates turned 35 degrees, shifted by the offset
// from before this frame's step. DrawObject's matrix calls land on the
// texture stack here and leave it as it is, the water being at the origin.
void DrawLowerLayer(Scenery& scenery, RenderContext* render) {
    const GLfixed offset = scenery.mWaterOffset;
    glTranslatex(offset, offset, 0);
    glRotatex(FixedFromInt(35), 0, 0, 1);
    StepOffset(scenery);
    DrawObject(render, scenery.mWater);
}

// Second layer: shifted back by the new offset, scaled by 0.7, fainter and
// 0.1 higher; same mesh, so no arrays and no bind.
void DrawUpperLayer(Scenery& scenery, RenderContext* render) {
    glLoadIdentity();
    glScalex(FixedFromReal(0.7), FixedFromReal(0.7), FixedFromReal(0.7));
    glTranslatex(-scenery.mWaterOffset, 0, 0);
    glColor4x(FIXED_ONE, FIXED_ONE, FIXED_ONE, FixedFromReal(0.35));
    glMatrixMode(GL_MODELVIEW);
    scenery.mWater->mPosition.y += kLayerGap;
    DrawObject(render, scenery.mWater);
    scenery.mWater->mPosition.y -= kLayerGap;
}

}  // namespace

// Shore objects first (their random bytes come first), then the water.
bool Scenery::Init(Shell* shell, ModelLibrary* models) {
    mOffsetFalling = 1;
    mShoreCount = 3;
    mShore = BASE_NEW_ARRAY(SceneObject, 3);
    if (mShore) {
        for (uint16_t i = 0; i < mShoreCount; ++i) mShore[i].Construct();
    }
    if (mShore && PlaceShore(mShore, models)) mWater = NewWater(shell);
    if (!mWater) {
        Destroy();
        return ReportOutOfMemory("Scenery");
    }
    return true;
}

// Shore objects with reflections, then two blended water layers whose
// texture transforms drift against each other.
void Scenery::Draw(RenderContext* render) {
    glPushMatrix();
    for (uint16_t i = 0; i < mShoreCount; ++i) DrawMirrored(render, &mShore[i]);
    glEnable(GL_BLEND);
    glColor4x(FIXED_ONE, FIXED_ONE, FIXED_ONE, FixedFromReal(0.6));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_TEXTURE);
    DrawLowerLayer(*this, render);
    DrawUpperLayer(*this, render);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
    glColor4x(FIXED_ONE, FIXED_ONE, FIXED_ONE, FIXED_ONE);
    glPopMatrix();
}

// Shore objects first, then the water with the mesh it owns.
void Scenery::Destroy() {
    if (mShore) {
        for (uint16_t i = 0; i < mShoreCount; ++i) mShore[i].Destroy();
        BaseFree(mShore);
        mShore = nullptr;
    }
    if (mWater) {
        Mesh* mesh = mWater->mMesh;
        FreeSceneObject(mWater);
        FreeWaterMesh(mesh);
    }
}
