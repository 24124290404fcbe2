// Three shore objects along the edges and the two-layer water surface.
#ifndef MODULE_GAME_SCENERY_H
#define MODULE_GAME_SCENERY_H

#include "render/scene.h"

struct ModelLibrary;
struct RenderContext;

struct Scenery {
    SceneObject* mShore;     // owned array of mShoreCount objects
    uint16_t mShoreCount;
    SceneObject* mWater;     // owned, together with its Mesh
    GLfixed mWaterOffset;    // scroll offset of the water layers
    uint8_t mOffsetFalling;  // 1 while the offset decreases

    bool Init(Shell* shell, ModelLibrary* models);
    void Draw(RenderContext* render);
    void Destroy();
};

#endif
