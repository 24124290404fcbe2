#include "applet/game_app.h"

#include <string.h>

#include "base/base.h"
#include "content/fixed.h"
#include "game/backdrop.h"
#include "game/player.h"
#include "game/pursuer.h"
#include "game/scenery.h"
#include "game/treasure.h"

namespace {

const GLfixed kSpeedStep = FixedFromReal(0.1);  // per frame the key is held
const GLfixed kTurnStep = FixedFromInt(5);       // degrees per frame
const GLfixed kCameraTilt = FixedFromInt(26);    // degrees about x
const GLfixed kCameraX = FixedFromInt(-15);
const GLfixed kCameraZ = FixedFromInt(-59);
const int32_t kTextUnits = 32;                   // UTF-16 units of the count text
const uint16_t kTreasureFormat[] = {'T', 'r', 'e', 'a', 's', 'u', 'r', 'e', ':', ' ', '%', 'd', 0};

// True while the key's byte says held.
bool KeyHeld(const uint8_t* keys, uint32_t keyCode) { return keys[keyCode - PF_KEY_FIRST] == 1; }

// Zero-filled object record, or null after the " *** " line naming it.
template <typename T>
T* NewObject(T* block, const char* name) {
    if (!block) DBGPRINTF(" *** Out of memory: %s", name);
    return block;
}

// Allocates and inits one game object; a failed init leaves nothing behind
// (the object printed its own line and freed what it took).
template <typename T, typename... Args>
bool BuildObject(T*& member, T* block, const char* name, Args... args) {
    member = NewObject(block, name);
    if (!member) return false;
    if (member->Init(args...)) return true;
    BaseFree(member);
    member = nullptr;
    return false;
}

// Teardown of one owned object: destroy, free, forget.
template <typename T>
void DestroyObject(T*& member) {
    if (!member) return;
    member->Destroy();
    BaseFree(member);
    member = nullptr;
}

}  // namespace

// Builds everything in start-up order; any failure leaves the game idle.
bool GameApp::Init(Shell* shell, Display* display) {
    mShell = shell;
    mDisplay = display;
    mReady = 0;
    mDeviceInfo.size = sizeof(DeviceInfo);
    shell->ops->GetDeviceInfo(shell, &mDeviceInfo);
    DBGPRINTF(" *** Width %d, Height %d", mDeviceInfo.width, mDeviceInfo.height);
    memset(mKeys, 0, sizeof mKeys);
    mShared = NewObject(BASE_NEW(SharedResources), "SharedResources");
    if (!mShared) return true;
    mShared->mTrig = &mTrig;
    mShared->mModels = &mModels;
    mShared->mShell = shell;
    if (!mTrig.Init()) return true;
    mModels.mShell = shell;
    // A failed bring-up has already torn down and said why; no GL call may follow.
    if (!BringUpDisplay(&mRender, shell, display)) return true;
    SetRenderState(&mRender, mDeviceInfo.width, mDeviceInfo.height);
    if (!BuildObject(mPlayer, BASE_NEW(Player), "Player", mShared)) return true;
    if (!BuildObject(mPursuer, BASE_NEW(Pursuer), "Pursuer", mShared)) return true;
    if (!BuildObject(mTreasure, BASE_NEW(Treasure), "Treasure", mShared)) return true;
    if (!BuildObject(mBackdrop, BASE_NEW(Backdrop), "Backdrop", mShared)) return true;
    if (!BuildObject(mScenery, BASE_NEW(Scenery), "Scenery", shell, &mModels)) return true;
    mCameraPos = Vec3{kCameraX, 0, kCameraZ};
    mReady = 1;
    return true;
}

// One frame: camera, keys, rules, drawing, count text, swap.
void GameApp::RunFrame() {
    if (!mReady) return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatex(mCameraPos.x, mCameraPos.y, mCameraPos.z);
    glRotatex(kCameraTilt, 1, 0, 0);
    ApplyKeys();
    mPlayer->Update(&mTrig);
    mTreasure->Update(mPlayer);
    mPursuer->Update(mPlayer);
    mPursuer->mSpeed = static_cast<GLfixed>(static_cast<int64_t>(mTreasure->mCount) * FIXED_ONE / 30);
    mBackdrop->Draw(&mRender);
    mPlayer->Draw(&mRender);
    DrawObject(&mRender, mPursuer->mObject);
    DrawObject(&mRender, mTreasure->mObject);
    mScenery->Draw(&mRender);
    DrawCount();
    eglSwapBuffers(mRender.mGLDisplay, mRender.mGLSurface);
}

// Held keys change the Player's speed (kept within (-1.0, 1.0)) and heading.
void GameApp::ApplyKeys() {
    if (KeyHeld(mKeys, PF_KEY_UP) && mPlayer->mSpeed + kSpeedStep < FIXED_ONE) mPlayer->mSpeed += kSpeedStep;
    if (KeyHeld(mKeys, PF_KEY_DOWN) && mPlayer->mSpeed - kSpeedStep > -FIXED_ONE) mPlayer->mSpeed -= kSpeedStep;
    if (KeyHeld(mKeys, PF_KEY_RIGHT)) mPlayer->Turn(-kTurnStep);
    if (KeyHeld(mKeys, PF_KEY_LEFT)) mPlayer->Turn(kTurnStep);
}

// "Treasure: %d" in the top-left corner, then shown.
void GameApp::DrawCount() {
    uint16_t text[kTextUnits];
    gUtil->wideFormat(text, kTextUnits, kTreasureFormat, mTreasure->mCount);
    mDisplay->ops->DrawText(mDisplay, PF_FONT_NORMAL, text, -1, 5, 5, nullptr, 0);
    mDisplay->ops->Update(mDisplay, 1);
}

// Frees in the fixed order; whatever a partial Init left out is skipped.
void GameApp::Shutdown() {
    mReady = 0;
    mTrig.Free();
    DestroyObject(mPlayer);
    DestroyObject(mPursuer);
    DestroyObject(mScenery);
    DestroyObject(mTreasure);
    DestroyObject(mBackdrop);
    // Scene objects only let go of library meshes; each is destroyed here once.
    mModels.Release();
    TearDownDisplay(&mRender);
    BaseFree(mShared);
    mShared = nullptr;
}

// Marks a key held; codes outside the key range are ignored.
void GameApp::SetKeyDown(uint32_t keyCode) {
    if (keyCode >= PF_KEY_FIRST && keyCode <= PF_KEY_LAST) mKeys[keyCode - PF_KEY_FIRST] = 1;
}

// Marks a key released; codes outside the key range are ignored.
void GameApp::SetKeyUp(uint32_t keyCode) {
    if (keyCode >= PF_KEY_FIRST && keyCode <= PF_KEY_LAST) mKeys[keyCode - PF_KEY_FIRST] = 0;
}
