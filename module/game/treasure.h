// The pick-up and the count of those collected.
#ifndef MODULE_GAME_TREASURE_H
#define MODULE_GAME_TREASURE_H

#include "render/scene.h"

struct SharedResources;
struct Player;

struct Treasure {
    SceneObject* mObject;  // owned
    int32_t mCount;        // treasures collected since start-up

    bool Init(SharedResources* resources);
    // Moves to a new random whole-unit spot (two random bytes: z, then x).
    void Place();
    void Update(Player* player);
    void Destroy();
};

#endif
