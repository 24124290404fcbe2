// Platform bitmaps and their views, counted objects of the registry.
#include "objects/bitmap.h"

#include <new>
#include <vector>

#include "common/log.h"
#include "objects/object.h"

namespace hsim {
namespace {

struct BitmapImpl : CountedObject<Bitmap> {
    using CountedObject::CountedObject;
    uint16_t width = 0, height = 0;
    int stride = 0;
    bool refuseNextView = false;
    // Bottom row first; in the object arena, since the applet holds pointers
    // into it (a view's pixels).
    std::vector<uint8_t, ObjectAllocator<uint8_t>> storage;
};

struct ViewImpl : CountedObject<DibView> {
    using CountedObject::CountedObject;
    BitmapImpl* owner = nullptr;
};

BitmapImpl* Impl(Bitmap* b) { return static_cast<BitmapImpl*>(CountedObject<Bitmap>::Of(b)); }

// The view holds its bitmap (hsim's hold) until its own last release.
void ViewAtZero(CountedObject<DibView>* object) {
    auto* v = static_cast<ViewImpl*>(object);
    v->owner->HostRelease();
    delete v;
}

using ViewBase = CountedObject<DibView>;
const DibViewOps kViewOps = {ViewBase::AddRefEntry, ViewBase::ReleaseEntry, ViewBase::QuerySelf<PF_IID_DIB>};

int32_t MakeView(BitmapImpl* b, void** out) {
    auto* v = new (std::nothrow) ViewImpl(&kViewOps, ObjectKind::kView, ViewAtZero);
    if (!v) return 1;
    v->owner = b;
    b->HostAddRef();
    v->Core().SetLabel("a view of " + b->Core().Label());
    DibView* view = v->Get();
    // The first displayed row is the last stored one; a negative pitch steps
    // down the display by stepping back in memory.
    view->pixels = b->storage.data() + static_cast<size_t>(b->height - 1) * b->stride;
    view->width = b->width;
    view->height = b->height;
    view->pitch = static_cast<int16_t>(-b->stride);
    view->depth = 24;
    *out = view;
    return 0;
}

int32_t BitmapQueryInterface(Bitmap* self, uint32_t id, void** out) {
    AppletThread::Check("QueryInterface");
    if (!out) return 1;
    *out = nullptr;
    if (id != PF_IID_DIB) return 1;
    if (Impl(self)->refuseNextView) {
        Impl(self)->refuseNextView = false;
        Log::Get().Printf("bitmap: view of a %ux%u bitmap refused (fault injection)", Impl(self)->width,
                          Impl(self)->height);
        return 1;
    }
    return MakeView(Impl(self), out);
}

using BitmapBase = CountedObject<Bitmap>;
const BitmapOps kBitmapOps = {BitmapBase::AddRefEntry, BitmapBase::ReleaseEntry, BitmapQueryInterface};

}  // namespace

Bitmap* CreateBitmap(uint16_t width, uint16_t height, Holder holder) {
    auto* b =
        new (std::nothrow) BitmapImpl(&kBitmapOps, ObjectKind::kBitmap, BitmapBase::Delete<BitmapImpl>, holder);
    if (!b) return nullptr;
    b->width = width;
    b->height = height;
    b->stride = (width * 3 + 3) & ~3;
    b->storage.assign(static_cast<size_t>(b->stride) * height, 0);
    return b->Get();
}

uint16_t BitmapWidth(Bitmap* bitmap) { return Impl(bitmap)->width; }
uint16_t BitmapHeight(Bitmap* bitmap) { return Impl(bitmap)->height; }
int BitmapStride(Bitmap* bitmap) { return Impl(bitmap)->stride; }
const uint8_t* BitmapBytes(Bitmap* bitmap) { return Impl(bitmap)->storage.data(); }
uint8_t* BitmapMutableBytes(Bitmap* bitmap) { return Impl(bitmap)->storage.data(); }
size_t BitmapByteCount(Bitmap* bitmap) { return Impl(bitmap)->storage.size(); }
void RefuseNextView(Bitmap* bitmap) { Impl(bitmap)->refuseNextView = true; }
bool RefusesNextView(Bitmap* bitmap) { return Impl(bitmap)->refuseNextView; }

// The views are found in the registry rather than listed in the bitmap, so
// that the bitmap's record, and where later objects land in the arena (the
// handles a saved state names), stay as they were.
bool AppletReachesPixels(Bitmap* bitmap) {
    if (Impl(bitmap)->Core().AppletReferences() > 0) return true;
    return ObjectRegistry::Process().Any([bitmap](const ObjectCore& o) {
        return o.Kind() == ObjectKind::kView && o.AppletReferences() > 0 &&
               ViewBitmap(static_cast<const DibView*>(o.Handle())) == bitmap;
    });
}

Bitmap* ViewBitmap(const DibView* view) {
    return static_cast<const ViewImpl*>(CountedObject<DibView>::Of(const_cast<DibView*>(view)))->owner->Get();
}

uint8_t* BitmapRow(Bitmap* bitmap, int y) {
    BitmapImpl* b = Impl(bitmap);
    return b->storage.data() + static_cast<size_t>(b->height - 1 - y) * b->stride;
}

}  // namespace hsim
