// Builds each model on first request, textures it, and shares it.
#ifndef MODULE_RENDER_MODEL_LIBRARY_H
#define MODULE_RENDER_MODEL_LIBRARY_H

#include "content/texture_list.h"
#include "platform/platform.h"

struct Mesh;
struct Texture;

struct ModelLibrary {
    Shell* mShell;  // borrowed
    Mesh* mPursuerModel;
    Mesh* mBackdropModel;
    Mesh* mPlayerModel;
    Mesh* mTreasureModel;
    Mesh* mShoreModelA;
    Mesh* mShoreModelB;

    // Each returns the shared mesh of its slot, building it on first use;
    // null when it could not be allocated.
    Mesh* GetPursuerModel();
    Mesh* GetBackdropModel();
    Mesh* GetPlayerModel();
    Mesh* GetTreasureModel();
    Mesh* GetShoreModelA();
    Mesh* GetShoreModelB();
    // A or B by the parity of one random byte (even: A).
    Mesh* GetRandomShoreModel();
    // Destroys every mesh the library built, each exactly once, and empties
    // the slots. Runs at shutdown after the last scene object let go.
    void Release();
};

// Creates a GL texture in `texture`, fills it from resource `id` of
// "textures.bar" and leaves it bound to GL_TEXTURE_2D.
void LoadTexture(Texture* texture, int32_t id, Shell* shell);

#endif
