#include "render/scene.h"

#include "content/fixed.h"
#include "render/render_context.h"

namespace {

// Hands GL the mesh's arrays, only those it has.
void SetArrays(const Mesh* mesh) {
    if (mesh->mTexCoords) glTexCoordPointer(2, GL_FIXED, 0, mesh->mTexCoords);
    glVertexPointer(3, GL_FIXED, 0, mesh->mVertices);
    if (mesh->mColors) glColorPointer(4, GL_UNSIGNED_BYTE, 0, mesh->mColors);
}

// Binds the mesh's texture unless the 16-bit copy of the last name matches.
// Deliberate: the record keeps the last name in 16 bits, as the game has it;
// names past 0x7FFF always rebind, and GL hands out small names first.
void BindTexture(RenderContext* render, const Texture* texture) {
    const uint32_t last = static_cast<uint32_t>(static_cast<int32_t>(render->mLastTexture));
    if (last == texture->mName) return;
    glBindTexture(GL_TEXTURE_2D, texture->mName);
    render->mLastTexture = static_cast<int16_t>(texture->mName & 0xFFFF);
}

}  // namespace

// At the origin, unrotated, at scale 1; the creator sets mMesh.
void SceneObject::Construct() {
    mPosition = Vec3{0, 0, 0};
    mRotation = Vec3{0, 0, 0};
    mScale = Vec3{FIXED_ONE, FIXED_ONE, FIXED_ONE};
}

// Library meshes are released by the library, so only the link goes.
void SceneObject::Destroy() { mMesh = nullptr; }

// Each axis on its own: a sum past +-359 degrees restarts from its step.
void SceneObject::Rotate(const Vec3& delta) {
    mRotation.x = AddDegrees(mRotation.x, delta.x);
    mRotation.y = AddDegrees(mRotation.y, delta.y);
    mRotation.z = AddDegrees(mRotation.z, delta.z);
}

// One draw on the current matrix; arrays and texture only when they change.
void DrawObject(RenderContext* render, SceneObject* object) {
    Mesh* mesh = object->mMesh;
    if (mesh != render->mLastMesh) {
        SetArrays(mesh);
        render->mLastMesh = mesh;
    }
    if (mesh->mTexture) BindTexture(render, mesh->mTexture);
    glPushMatrix();
    glTranslatex(object->mPosition.x, object->mPosition.y, object->mPosition.z);
    glScalex(object->mScale.x, object->mScale.y, object->mScale.z);
    glRotatex(object->mRotation.y, 0, FIXED_ONE, 0);
    glRotatex(object->mRotation.x, FIXED_ONE, 0, 0);
    glRotatex(object->mRotation.z, 0, 0, FIXED_ONE);
    glDrawElements(GL_TRIANGLES, mesh->mIndexCount, mesh->mIndexType, mesh->mIndices);
    glPopMatrix();
}
