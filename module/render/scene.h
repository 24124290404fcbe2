// The records everything visible is made of, and the one draw operation.
#ifndef MODULE_RENDER_SCENE_H
#define MODULE_RENDER_SCENE_H

#include "platform/platform.h"

struct RenderContext;

// Three GLfixed components, tightly packed when used as an array.
struct Vec3 {
    GLfixed x, y, z;
};

// A GL texture name owned by a Mesh.
struct Texture {
    GLuint mName;
};

// A triangle list with its arrays; owns the arrays and its Texture record.
struct Mesh {
    Texture* mTexture;       // null for an untextured mesh
    uint16_t* mIndices;      // mIndexCount indices
    Vec3* mVertices;         // mVertexCount positions
    GLfixed* mTexCoords;     // mTexCoordCount (s, t) pairs, or null
    uint8_t* mColors;        // RGBA bytes per vertex, or null
    uint16_t mVertexCount;
    uint16_t mTexCoordCount;
    int16_t mColorCount;
    GLenum mIndexType;       // always GL_UNSIGNED_SHORT
    uint16_t mIndexCount;

    // Pointers null, mIndexType GL_UNSIGNED_SHORT.
    void Construct();
    // Frees the Texture record and the arrays (not the Mesh record itself).
    void Destroy();
};

// A Mesh placed in the world by position, rotation (degrees) and scale.
struct SceneObject {
    Mesh* mMesh;
    Vec3 mPosition;
    Vec3 mRotation;
    Vec3 mScale;

    // Position and rotation zero, scale 1.0; mMesh is left for the creator.
    void Construct();
    // Gives up the mesh (library meshes are destroyed by the library).
    void Destroy();
    // Turns each angle by its step under the +-359 degree rule (AddDegrees).
    void Rotate(const Vec3& delta);
};

// Draws one object through the RenderContext's array/texture cache.
void DrawObject(RenderContext* render, SceneObject* object);

#endif
