#include "objects/bitmap.h"

#include <new>
#include <vector>

#include "common/log.h"

namespace hsim {
namespace {

int gLiveObjects = 0;

struct BitmapImpl;

struct ViewImpl {
    DibView view;  // first: the applet sees only this
    uint32_t refs;
    BitmapImpl* owner;
};

struct BitmapImpl {
    Bitmap bitmap;  // first: the applet sees only this
    uint32_t refs;
    uint16_t width, height;
    int stride;
    bool refuseNextView;
    std::vector<uint8_t> storage;  // bottom row first
};

BitmapImpl* Impl(Bitmap* b) { return reinterpret_cast<BitmapImpl*>(b); }
ViewImpl* Impl(DibView* v) { return reinterpret_cast<ViewImpl*>(v); }

uint32_t BitmapAddRef(Bitmap* self) { return ++Impl(self)->refs; }

uint32_t BitmapRelease(Bitmap* self) {
    BitmapImpl* b = Impl(self);
    const uint32_t left = --b->refs;
    if (left == 0) {
        delete b;
        --gLiveObjects;
    }
    return left;
}

uint32_t ViewAddRef(DibView* self) { return ++Impl(self)->refs; }

uint32_t ViewRelease(DibView* self) {
    ViewImpl* v = Impl(self);
    const uint32_t left = --v->refs;
    if (left == 0) {
        BitmapRelease(&v->owner->bitmap);
        delete v;
        --gLiveObjects;
    }
    return left;
}

int32_t MakeView(BitmapImpl* b, void** out) {
    auto* v = new (std::nothrow) ViewImpl{};
    if (!v) return 1;
    static const DibViewOps kViewOps = {
        ViewAddRef, ViewRelease,
        [](DibView* self, uint32_t id, void** o) -> int32_t {
            if (!o) return 1;
            *o = nullptr;
            if (id != PF_IID_DIB) return 1;
            ViewAddRef(self);
            *o = self;
            return 0;
        }};
    ++gLiveObjects;
    v->view.ops = &kViewOps;
    v->refs = 1;
    v->owner = b;
    BitmapAddRef(&b->bitmap);
    // The first displayed row is the last stored one; a negative pitch steps
    // down the display by stepping back in memory.
    v->view.pixels = b->storage.data() + static_cast<size_t>(b->height - 1) * b->stride;
    v->view.width = b->width;
    v->view.height = b->height;
    v->view.pitch = static_cast<int16_t>(-b->stride);
    v->view.depth = 24;
    *out = &v->view;
    return 0;
}

int32_t BitmapQueryInterface(Bitmap* self, uint32_t id, void** out) {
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

const BitmapOps kBitmapOps = {BitmapAddRef, BitmapRelease, BitmapQueryInterface};

}  // namespace

Bitmap* CreateBitmap(uint16_t width, uint16_t height) {
    auto* b = new (std::nothrow) BitmapImpl{};
    if (!b) return nullptr;
    ++gLiveObjects;
    b->bitmap.ops = &kBitmapOps;
    b->refs = 1;
    b->width = width;
    b->height = height;
    b->stride = (width * 3 + 3) & ~3;
    b->storage.assign(static_cast<size_t>(b->stride) * height, 0);
    return &b->bitmap;
}

uint16_t BitmapWidth(Bitmap* bitmap) { return Impl(bitmap)->width; }
uint16_t BitmapHeight(Bitmap* bitmap) { return Impl(bitmap)->height; }
int BitmapStride(Bitmap* bitmap) { return Impl(bitmap)->stride; }
uint32_t BitmapRefCount(Bitmap* bitmap) { return Impl(bitmap)->refs; }
void RefuseNextView(Bitmap* bitmap) { Impl(bitmap)->refuseNextView = true; }
int LiveBitmapObjects() { return gLiveObjects; }

uint8_t* BitmapRow(Bitmap* bitmap, int y) {
    BitmapImpl* b = Impl(bitmap);
    return b->storage.data() + static_cast<size_t>(b->height - 1 - y) * b->stride;
}

}  // namespace hsim
