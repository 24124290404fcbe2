// The craft that chases the Player.
#ifndef MODULE_GAME_PURSUER_H
#define MODULE_GAME_PURSUER_H

#include "render/scene.h"

struct SharedResources;
struct Player;

struct Pursuer {
    GLfixed mSpeed;               // share of the aim vector covered per frame
    SharedResources* mResources;  // borrowed
    int32_t mAimInterval;         // new aim when the counter rises above it
    int32_t mAimCounter;          // updates since the last new aim
    Vec3 mDirection;              // aim vector, from the craft to the Pursuer
    SceneObject* mObject;         // owned

    bool Init(SharedResources* resources);
    void Update(Player* player);
    void Destroy();
};

#endif
