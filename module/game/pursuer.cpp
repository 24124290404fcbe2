#include "game/pursuer.h"

#include "game/shared_resources.h"
#include "content/fixed.h"
#include "game/player.h"
#include "game/world.h"

// At the far x edge, aiming along its yaw of 0 until the first new aim.
bool Pursuer::Init(SharedResources* resources) {
    mAimInterval = 3;
    mAimCounter = 0;
    mResources = resources;
    mSpeed = 665;
    if (!NewModelObject(mObject, resources->mModels, &ModelLibrary::GetPursuerModel, "Pursuer")) return false;
    mObject->mRotation = Vec3{WORLD_UPRIGHT_X, 0, 0};
    mObject->mPosition = Vec3{FixedFromInt(30), 0, FixedFromInt(15)};
    HeadingToDirection(mObject->mRotation.y, resources->mTrig, mDirection);
    return true;
}

// Catch test on the positions before the move, aim every fourth update, then
// close mSpeed times the aim vector.
void Pursuer::Update(Player* player) {
    Vec3& pos = mObject->mPosition;
    const SceneObject* craft = player->mObject;
    if (FlatDistanceSquared(pos, craft->mPosition) < FIXED_ONE) player->mSunk = 1;
    if (++mAimCounter > mAimInterval) {
        mAimCounter = 0;
        mDirection.x = pos.x - craft->mPosition.x;
        mDirection.z = pos.z - craft->mPosition.z;
    }
    mObject->mRotation = craft->mRotation;
    pos.x = ClampToArea(static_cast<int64_t>(pos.x) + FixedMul(mDirection.x, -mSpeed));
    pos.z = ClampToArea(static_cast<int64_t>(pos.z) + FixedMul(-mDirection.z, mSpeed));
}

// Lets go of the scene object; the mesh stays with the library.
void Pursuer::Destroy() { FreeSceneObject(mObject); }
