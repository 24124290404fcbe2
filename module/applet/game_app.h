// The game application object: owns all game state and runs start-up, every
// frame and shutdown.
#ifndef MODULE_APPLET_GAME_APP_H
#define MODULE_APPLET_GAME_APP_H

#include "game/shared_resources.h"
#include "content/trig_table.h"
#include "render/model_library.h"
#include "render/render_context.h"
#include "render/scene.h"

struct Backdrop;
struct Scenery;
struct Player;
struct Pursuer;
struct Treasure;

#define KEY_STATE_COUNT (PF_KEY_LAST - PF_KEY_FIRST + 1)

struct GameApp {
    Shell* mShell;          // no reference of its own
    Display* mDisplay;      // no reference of its own
    DeviceInfo mDeviceInfo;
    uint8_t mKeys[KEY_STATE_COUNT];
    RenderContext mRender;
    Vec3 mCameraPos;
    TrigTable mTrig;
    ModelLibrary mModels;
    Backdrop* mBackdrop;
    SharedResources* mShared;
    Scenery* mScenery;
    Player* mPlayer;
    Pursuer* mPursuer;
    Treasure* mTreasure;
    uint8_t mReady;         // display up and every object built: frames draw

    // Always true; a failure is reported as a " *** " line and leaves the
    // game idle (frames do nothing) rather than half-built.
    bool Init(Shell* shell, Display* display);
    void RunFrame();
    void Shutdown();
    void SetKeyDown(uint32_t keyCode);
    void SetKeyUp(uint32_t keyCode);
    // The held keys' changes to the Player's speed and heading.
    void ApplyKeys();
    // The count text and the display update.
    void DrawCount();
};

#endif
