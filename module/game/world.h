// Rules and helpers shared by the game objects: the play area, angles and
// the life of an owned SceneObject.
#ifndef MODULE_GAME_WORLD_H
#define MODULE_GAME_WORLD_H

#include "base/base.h"
#include "content/fixed.h"
#include "content/trig_table.h"
#include "render/model_library.h"
#include "render/scene.h"

// The play area is 0..30 on x and z.
#define WORLD_AREA_MAX FixedFromInt(30)
// -90 degrees about x stands every textured model upright.
#define WORLD_UPRIGHT_X FixedFromInt(-90)

// Keeps a coordinate inside the play area.
inline GLfixed ClampToArea(int64_t v) {
    if (v > WORLD_AREA_MAX) return WORLD_AREA_MAX;
    if (v < 0) return 0;
    return static_cast<GLfixed>(v);
}

// Direction of travel for a yaw in degrees: x = cos, z = sin; y untouched.
inline void HeadingToDirection(GLfixed yaw, const TrigTable* trig, Vec3& direction) {
    const GLfixed angle = DegreesToRadians(yaw);
    direction.x = trig->Cos(angle);
    direction.z = trig->Sin(angle);
}

// Squared horizontal distance of two positions, each square / 65536.
inline int64_t FlatDistanceSquared(const Vec3& a, const Vec3& b) {
    const int64_t dx = static_cast<int64_t>(a.x) - b.x;
    const int64_t dz = static_cast<int64_t>(a.z) - b.z;
    return dx * dx / 65536 + dz * dz / 65536;
}

// A constructed SceneObject without a mesh yet, or null without memory.
inline SceneObject* NewSceneObject() {
    SceneObject* object = BASE_NEW(SceneObject);
    if (object) {
        object->Construct();
        object->mMesh = nullptr;
    }
    return object;
}

// Tears down and frees an owned SceneObject; null is skipped.
inline void FreeSceneObject(SceneObject*& object) {
    if (!object) return;
    object->Destroy();
    BaseFree(object);
    object = nullptr;
}

// An object, then its reflection in the plane through its own position.
inline void DrawMirrored(RenderContext* render, SceneObject* object) {
    DrawObject(render, object);
    object->mScale = Vec3{FIXED_ONE, -FIXED_ONE, FIXED_ONE};
    DrawObject(render, object);
    object->mScale = Vec3{FIXED_ONE, FIXED_ONE, FIXED_ONE};
}

// The one line an object's Init prints when memory ran out.
inline bool ReportOutOfMemory(const char* what) {
    DBGPRINTF(" *** Out of memory: %s", what);
    return false;
}

// Allocates `object` showing the library model that `get` returns. Without
// memory for either, nothing is kept, one line names `what`, and false.
inline bool NewModelObject(SceneObject*& object, ModelLibrary* models, Mesh* (ModelLibrary::*get)(),
                           const char* what) {
    object = NewSceneObject();
    if (object) object->mMesh = (models->*get)();
    if (object && object->mMesh) return true;
    FreeSceneObject(object);
    return ReportOutOfMemory(what);
}

#endif
