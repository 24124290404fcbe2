#include "render/model_library.h"

#include "base/base.h"
#include "render/models.h"
#include "render/scene.h"

namespace {

typedef Mesh* (*Builder)();

// Frees a mesh this file built but could not hand out.
void DiscardMesh(Mesh* mesh) {
    mesh->Destroy();
    BaseFree(mesh);
}

// The slot's mesh, built and textured on first use; null (slot left empty)
// when the mesh or its Texture record could not be allocated.
Mesh* GetTextured(Mesh** slot, Builder build, int32_t id, Shell* shell) {
    if (*slot) return *slot;
    Mesh* mesh = build();
    if (!mesh) return nullptr;
    Texture* texture = BASE_NEW(Texture);
    if (!texture) {
        DiscardMesh(mesh);
        return nullptr;
    }
    LoadTexture(texture, id, shell);
    mesh->mTexture = texture;
    *slot = mesh;
    return mesh;
}

// Destroys and frees one slot's mesh, if it was built.
void ReleaseSlot(Mesh** slot) {
    if (!*slot) return;
    DiscardMesh(*slot);
    *slot = nullptr;
}

// The row farthest from the view's pixel pointer; the offset fits in 32 bits
// since |pitch| < 2^15 and height < 2^16.
const uint8_t* BottomRow(const DibView* view) {
    const int32_t rows = view->height > 0 ? static_cast<int32_t>(view->height) - 1 : 0;
    const int32_t offset = static_cast<int32_t>(view->pitch) * rows;
    return view->pixels + offset;
}

// GL reads rows upward from the bottom row, each width * 3 bytes padded to
// four; only a 24-bit view stored bottom-up at exactly that stride keeps
// that read inside the bitmap.
bool LaidOutForUpload(const DibView* view) {
    const int32_t stride = (static_cast<int32_t>(view->width) * 3 + 3) & ~3;
    return view->depth == 24 && static_cast<int32_t>(view->pitch) == -stride;
}

// Uploads level 0 from the bitmap's view, if it offers one laid out as the
// upload reads it; any other view is skipped as silently as a missing one.
void UploadBitmap(Bitmap* bitmap) {
    DibView* view = nullptr;
    void* out = nullptr;
    if (bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &out) == 0) view = static_cast<DibView*>(out);
    if (!view) return;
    if (LaidOutForUpload(view))
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, view->width, view->height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     BottomRow(view));
    view->ops->Release(view);
}

}  // namespace

Mesh* ModelLibrary::GetPursuerModel() {
    return GetTextured(&mPursuerModel, BuildPursuerModel, TEX_PURSUER, mShell);
}

// The box is coloured per vertex: no texture, no GL call.
Mesh* ModelLibrary::GetBackdropModel() {
    if (!mBackdropModel) mBackdropModel = BuildBackdropModel();
    return mBackdropModel;
}

Mesh* ModelLibrary::GetPlayerModel() {
    return GetTextured(&mPlayerModel, BuildPlayerModel, TEX_PLAYER, mShell);
}

Mesh* ModelLibrary::GetTreasureModel() {
    return GetTextured(&mTreasureModel, BuildTreasureModel, TEX_TREASURE, mShell);
}

Mesh* ModelLibrary::GetShoreModelA() {
    return GetTextured(&mShoreModelA, BuildShoreModelA, TEX_SHORE_A, mShell);
}

Mesh* ModelLibrary::GetShoreModelB() {
    return GetTextured(&mShoreModelB, BuildShoreModelB, TEX_SHORE_B, mShell);
}

// Even byte: model A; odd: model B.
Mesh* ModelLibrary::GetRandomShoreModel() {
    const uint8_t byte = BaseRandomByte();
    return (byte & 1) == 0 ? GetShoreModelA() : GetShoreModelB();
}

// Each slot owns its mesh alone, so each is destroyed exactly once here.
void ModelLibrary::Release() {
    ReleaseSlot(&mPursuerModel);
    ReleaseSlot(&mBackdropModel);
    ReleaseSlot(&mPlayerModel);
    ReleaseSlot(&mTreasureModel);
    ReleaseSlot(&mShoreModelA);
    ReleaseSlot(&mShoreModelB);
}

// A new bound texture with linear filters; a missing resource or view leaves
// it without an image, silently.
void LoadTexture(Texture* texture, int32_t id, Shell* shell) {
    glGenTextures(1, &texture->mName);
    glBindTexture(GL_TEXTURE_2D, texture->mName);
    Bitmap* bitmap = shell->ops->LoadResBitmap(shell, "textures.bar", static_cast<uint16_t>(id),
                                               PF_RESTYPE_BITMAP);
    if (bitmap) {
        UploadBitmap(bitmap);
        bitmap->ops->Release(bitmap);
    }
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}
