// The applet's objects captured and put back: pixels and view fields, and
// the refusals when the objects are no longer the same.
#include "objects/object_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/log.h"
#include "objects/bitmap.h"

namespace hsim {
namespace {

// Returns a view holding its own reference, which the caller must release. If the query fails, the
// test is marked failed and the result is null.
DibView* ViewOf(Bitmap* bitmap) {
    void* view = nullptr;
    EXPECT_EQ(bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view), 0);
    return static_cast<DibView*>(view);
}

TEST(ObjectsImageTest, PixelsAndViewFieldsComeBackAsTaken) {
    Bitmap* bitmap = CreateBitmap(4, 3);
    DibView* view = ViewOf(bitmap);
    // Written before Take, so 77 is part of the image; the changes after Take must be undone.
    BitmapRow(bitmap, 1)[2] = 77;
    const ObjectsImage image = ObjectsImage::Take();
    EXPECT_GE(image.Bytes(), BitmapByteCount(bitmap) + sizeof(DibView));
    BitmapRow(bitmap, 1)[2] = 1;
    BitmapRow(bitmap, 2)[0] = 200;
    // Kept aside because view->pixels is about to be cleared, and Restore must bring back this
    // same address.
    uint8_t* pixels = view->pixels;
    view->width = 999;
    view->pixels = nullptr;
    std::string why;
    ASSERT_TRUE(image.Restore(&why)) << why;
    EXPECT_EQ(BitmapRow(bitmap, 1)[2], 77);
    // This pixel was not written before Take, so it returns to the 0 of a new bitmap.
    EXPECT_EQ(BitmapRow(bitmap, 2)[0], 0);
    EXPECT_EQ(view->width, 4);
    EXPECT_EQ(view->pixels, pixels);
    view->ops->Release(view);
    bitmap->ops->Release(bitmap);
}

// Each change of the objects refuses the restore with its own reason, and
// leaves the pixels as they are.
TEST(ObjectsImageTest, ChangedObjectsRefuseTheRestoreAndChangeNothing) {
    Log::Get().SetQuiet(true);
    // change runs between Take and Restore and must cause the refusal given in why. undo then
    // brings the references back, so that the releases at the end of the loop balance.
    struct Case {
        const char* name;
        std::function<void(Bitmap* kept, Bitmap* other)> change;
        std::function<void(Bitmap* kept, Bitmap* other)> undo;
        std::string why;
    };
    // Shared by the lambdas of the first case: change stores the new bitmap here and undo releases
    // it.
    Bitmap* made = nullptr;
    const Case cases[] = {
        {"made", [&](Bitmap*, Bitmap*) { made = CreateBitmap(1, 1); },
         [&](Bitmap*, Bitmap*) { made->ops->Release(made); }, "a bitmap was made since the state was taken"},
        {"released", [](Bitmap*, Bitmap* other) { other->ops->Release(other); }, [](Bitmap*, Bitmap*) {},
         "a bitmap was released since the state was taken"},
        {"referenced", [](Bitmap* kept, Bitmap*) { kept->ops->AddRef(kept); },
         [](Bitmap* kept, Bitmap*) { kept->ops->Release(kept); },
         "the references to a bitmap changed since the state was taken (1 then, 2 now)"},
    };
    for (const Case& c : cases) {
        Bitmap* kept = CreateBitmap(2, 2);
        Bitmap* other = CreateBitmap(2, 2);
        const ObjectsImage image = ObjectsImage::Take();
        // The image holds the old value, so a 9 after the refusal shows that no pixel was copied
        // back before the mismatch was found.
        BitmapRow(kept, 0)[0] = 9;
        c.change(kept, other);
        std::string why;
        EXPECT_FALSE(image.Restore(&why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_EQ(BitmapRow(kept, 0)[0], 9) << c.name;
        c.undo(kept, other);
        kept->ops->Release(kept);
        // In the "released" case change has already dropped the only reference to other, and a
        // second release would use a dead object.
        if (std::string(c.name) != "released") other->ops->Release(other);
    }
    Log::Get().SetQuiet(false);
}

}  // namespace
}  // namespace hsim
