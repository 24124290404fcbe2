#include "game/treasure.h"

#include "game/shared_resources.h"
#include "content/fixed.h"
#include "game/player.h"
#include "game/world.h"

// Half size, upright, at its first random spot.
bool Treasure::Init(SharedResources* resources) {
    mCount = 0;
    if (!NewModelObject(mObject, resources->mModels, &ModelLibrary::GetTreasureModel, "Treasure")) return false;
    mObject->mRotation = Vec3{WORLD_UPRIGHT_X, 0, 0};
    mObject->mScale = Vec3{FixedFromReal(0.5), FixedFromReal(0.5), FixedFromReal(0.5)};
    Place();
    return true;
}

// The first byte gives z, the second x: whole units 0 to 29.
void Treasure::Place() {
    const uint8_t first = BaseRandomByte();
    const uint8_t second = BaseRandomByte();
    mObject->mPosition = Vec3{FixedFromInt(second % 30), 0, FixedFromInt(first % 30)};
}

// Collected when the craft is closer than sqrt(2) units; y does not count.
void Treasure::Update(Player* player) {
    if (FlatDistanceSquared(mObject->mPosition, player->mObject->mPosition) < FixedFromInt(2)) {
        ++mCount;
        Place();
    }
}

// Lets go of the scene object; the mesh stays with the library.
void Treasure::Destroy() { FreeSceneObject(mObject); }
