#include "game/backdrop.h"

#include "game/shared_resources.h"
#include "game/world.h"

// The unit box stretched around the scene and stood on its x axis.
bool Backdrop::Init(SharedResources* resources) {
    if (!NewModelObject(mObject, resources->mModels, &ModelLibrary::GetBackdropModel, "Backdrop")) return false;
    mObject->mScale = Vec3{FixedFromInt(50), FixedFromInt(80), FixedFromInt(50)};
    mObject->mPosition = Vec3{0, FixedFromInt(-30), 0};
    mObject->Rotate(Vec3{0, 0, FixedFromInt(90)});
    return true;
}

// Untextured and vertex-coloured; texture coordinates are switched off so GL
// reads none for this mesh, which has none, while the pointer cache of
// DrawObject stays valid for the next textured mesh.
void Backdrop::Draw(RenderContext* render) {
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    DrawObject(render, mObject);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glColor4x(FIXED_ONE, FIXED_ONE, FIXED_ONE, FIXED_ONE);
}

// Lets go of the scene object; the mesh stays with the library.
void Backdrop::Destroy() { FreeSceneObject(mObject); }
