// What the game objects borrow from the GameApp at their init.
#ifndef MODULE_GAME_SHARED_RESOURCES_H
#define MODULE_GAME_SHARED_RESOURCES_H

#include "platform/platform.h"

struct ModelLibrary;
struct TrigTable;

// Borrowed pointers only; the record owns nothing.
struct SharedResources {
    Shell* mShell;
    ModelLibrary* mModels;
    TrigTable* mTrig;
};

#endif
