// The craft the user steers.
#ifndef MODULE_GAME_PLAYER_H
#define MODULE_GAME_PLAYER_H

#include "render/scene.h"

struct SharedResources;
struct TrigTable;
struct RenderContext;

struct Player {
    GLfixed mSpeed;               // world units per frame along the heading
    SharedResources* mResources;  // borrowed
    uint8_t mHeadingDirty;        // mDirection must be worked out again
    uint8_t mSunk;                // caught: from now on it only sinks
    Vec3 mDirection;              // x = cos(yaw), z = sin(yaw)
    SceneObject* mObject;         // owned

    // False (nothing kept, one " *** " line) when memory ran out.
    bool Init(SharedResources* resources);
    void Turn(GLfixed degrees);
    void Update(TrigTable* trig);
    void Draw(RenderContext* render);
    void Destroy();
};

#endif
