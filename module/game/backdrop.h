// The vertex-coloured box around the scene.
#ifndef MODULE_GAME_BACKDROP_H
#define MODULE_GAME_BACKDROP_H

#include "render/scene.h"

struct SharedResources;
struct RenderContext;

struct Backdrop {
    SceneObject* mObject;  // owned

    bool Init(SharedResources* resources);
    void Draw(RenderContext* render);
    void Destroy();
};

#endif
