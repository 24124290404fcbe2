#include "game/player.h"

#include "game/shared_resources.h"
#include "game/world.h"

namespace {

// Friction per frame and the speed below which the craft stops.
const GLfixed kFriction = FixedFromReal(0.03);
const GLfixed kDeadZone = FixedFromReal(0.04);
// A sunk craft falls this far per frame.
const GLfixed kSinkStep = FixedFromReal(0.1);
// The lowest y a sunk craft may reach: the most negative GLfixed.
const int64_t kLowestY = INT32_MIN;

// Falls one step unless that would pass the lowest GLfixed: no floor nearer,
// so the craft sinks out of view, and no wrap.
void Sink(SceneObject* object) {
    const int64_t next = static_cast<int64_t>(object->mPosition.y) - kSinkStep;
    if (next >= kLowestY) object->mPosition.y = static_cast<GLfixed>(next);
}

// Takes 0.03 off the magnitude, then stops a speed within +-0.04.
GLfixed ApplyFriction(GLfixed speed) {
    if (speed > kFriction)
        speed -= kFriction;
    else if (speed < -kFriction)
        speed += kFriction;
    return (speed >= -kDeadZone && speed <= kDeadZone) ? 0 : speed;
}

}  // namespace

// Afloat at the middle of the area, facing +x.
bool Player::Init(SharedResources* resources) {
    mResources = resources;
    mSunk = 0;
    if (!NewModelObject(mObject, resources->mModels, &ModelLibrary::GetPlayerModel, "Player")) return false;
    mObject->mRotation = Vec3{WORLD_UPRIGHT_X, 0, 0};
    mObject->mPosition = Vec3{FixedFromInt(15), 0, FixedFromInt(15)};
    HeadingToDirection(mObject->mRotation.y, resources->mTrig, mDirection);
    mHeadingDirty = 1;
    return true;
}

// A step past +-359 degrees restarts the yaw from the step alone: the
// craft's heading jumps, as the game has it.
void Player::Turn(GLfixed degrees) {
    mObject->mRotation.y = AddDegrees(mObject->mRotation.y, degrees);
    mHeadingDirty = 1;
}

// One frame: sink, or turn, move, clamp and brake.
void Player::Update(TrigTable* trig) {
    if (mSunk) {
        Sink(mObject);
        return;
    }
    if (mHeadingDirty) {
        HeadingToDirection(mObject->mRotation.y, trig, mDirection);
        mHeadingDirty = 0;
    }
    Vec3& pos = mObject->mPosition;
    pos.x = ClampToArea(static_cast<int64_t>(pos.x) + FixedMul(mDirection.x, mSpeed));
    pos.z = ClampToArea(static_cast<int64_t>(pos.z) + FixedMul(-mDirection.z, mSpeed));
    mSpeed = ApplyFriction(mSpeed);
}

// The craft, then its reflection in the plane through its own position.
void Player::Draw(RenderContext* render) { DrawMirrored(render, mObject); }

// Lets go of the scene object; the mesh stays with the library.
void Player::Destroy() { FreeSceneObject(mObject); }
