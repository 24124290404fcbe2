// The display object: its text queue, its device bitmap and its faults, and
// a display the applet keeps past its host.
#include "objects/display.h"

#include <gtest/gtest.h>

#include "objects/bitmap.h"
#include "objects/object.h"
#include "support/simulator/registry_probe.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

// Stands in for the host's owner and counts the updates that reach it, so a test can tell a
// forwarded call from a dropped one.
struct CountingOwner : DisplayOwner {
    int updates = 0;
    void OnDisplayUpdate() override { ++updates; }
};

class DisplayTest : public ::testing::Test {
protected:
    // The host is given a pointer to the fixture's owner, which outlives it because each test
    // holds its host in a local. A failed creation is reported but does not stop the test, and
    // null is returned.
    std::unique_ptr<DisplayHost> Make(bool keepsText = true, BringUpFault fault = BringUpFault::kNone) {
        std::string error;
        auto host = DisplayHost::Create({16, 8, keepsText, fault}, &owner, &error);
        EXPECT_TRUE(host) << error;
        return host;
    }
    // Calls through the display's function table, as the applet would, always at position 3, 4. A
    // length of -1 means the text runs up to its terminator.
    static int32_t Draw(Display* d, const char16_t* text, int32_t length, const Rect* background = nullptr) {
        return d->ops->DrawText(d, PF_FONT_NORMAL, reinterpret_cast<const uint16_t*>(text), length, 3, 4, background, 0);
    }

    test::LogCapture log;
    CountingOwner owner;
};

TEST_F(DisplayTest, DrawTextQueuesTheTextUpToItsLengthOrTerminator) {
    // Whichever comes first, length or terminator, ends the text: five characters of the third
    // case still give "sc". A length of 0 succeeds and queues an empty text, while -2 or a null
    // text returns 1 and queues nothing.
    const struct {
        const char16_t* text;
        int32_t length;
        int32_t result;
        const char16_t* queued;  // null: nothing queued
    } cases[] = {
        {u"score", -1, 0, u"score"},  {u"score", 3, 0, u"sco"},   {u"sc\0re", 5, 0, u"sc"},
        {u"score", 0, 0, u""},        {u"score", -2, 1, nullptr}, {nullptr, -1, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queued ? std::string(c.queued, c.queued + std::char_traits<char16_t>::length(c.queued)) : "-");
        auto host = Make();
        Display* display = host->NewReference();
        const Rect box{1, 2, 3, 4};
        EXPECT_EQ(Draw(display, c.text, c.length, &box), c.result);
        const auto entries = host->Text().Entries();
        ASSERT_EQ(entries.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            EXPECT_EQ(entries[0].text, c.queued);
            EXPECT_EQ(entries[0].x, 3);
            EXPECT_EQ(entries[0].y, 4);
            // The background is optional, so its presence is asserted before it is read. The width
            // of 3 is the third value of the box above.
            ASSERT_TRUE(entries[0].background);
            EXPECT_EQ(entries[0].background->width, 3);
        }
        // Release returns the references that remain.
        EXPECT_EQ(display->ops->Release(display), 1u) << "the host keeps its own";
    }
}

TEST_F(DisplayTest, WithoutTextTheTextIsTakenAndDropped) {
    auto host = Make(false);
    Display* display = host->NewReference();
    EXPECT_EQ(Draw(display, u"hi", -1), 0);
    // The arguments are checked even when the text is going to be dropped, so the applet sees the
    // same result with or without a text queue.
    EXPECT_EQ(Draw(display, nullptr, -1), 1) << "bad arguments are still refused";
    EXPECT_TRUE(host->Text().Entries().empty());
    display->ops->Release(display);
}

TEST_F(DisplayTest, AFullQueueRefusesAndSaysSoOnceUntilCleared) {
    auto host = Make();
    Display* display = host->NewReference();
    // Fills the queue exactly. All of these must succeed, so the first refusal comes with the next
    // text.
    for (size_t i = 0; i < TextQueue::kMax; ++i) ASSERT_EQ(Draw(display, u"x", -1), 0);
    EXPECT_EQ(Draw(display, u"y", -1), 1);
    EXPECT_EQ(Draw(display, u"y", -1), 1);
    // Two refusals leave one line in the log, so an applet that keeps drawing does not flood it.
    EXPECT_EQ(log.Starting("display: more than 256 texts").size(), 1u);
    host->Text().Clear();
    EXPECT_EQ(Draw(display, u"z", -1), 0);
    ASSERT_EQ(host->Text().Entries().size(), 1u);
    EXPECT_EQ(host->Text().Entries()[0].text, u"z");
    // Starts at 1 because "z" already takes one place in the cleared queue.
    for (size_t i = 1; i < TextQueue::kMax; ++i) Draw(display, u"x", -1);
    EXPECT_EQ(Draw(display, u"y", -1), 1);
    // The capture still holds the line from before the clear, hence two in all.
    EXPECT_EQ(log.Starting("display: more than 256 texts").size(), 2u) << "said again after a clear";
    display->ops->Release(display);
}

TEST_F(DisplayTest, DeviceBitmapIsTheScreenReferencedAndItsFaultsComeOnce) {
    const struct {
        BringUpFault fault;
        bool bitmapRefused, viewRefused;
    } cases[] = {
        {BringUpFault::kNone, false, false},
        {BringUpFault::kDeviceBitmap, true, false},
        {BringUpFault::kQueryInterface, false, true},
        {BringUpFault::kMakeCurrent, false, false},  // EGL's, not the display's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        auto host = Make(true, c.fault);
        // Until the applet reaches it, the display's fault is unreached.
        const BringUpFault own = c.bitmapRefused || c.viewRefused ? c.fault : BringUpFault::kNone;
        // A fault that belongs to EGL is not reported by the display host, so kMakeCurrent reads
        // as kNone here.
        EXPECT_EQ(host->UnreachedFault(), own);
        Display* display = host->NewReference();
        Bitmap* bitmap = nullptr;
        EXPECT_EQ(display->ops->GetDeviceBitmap(display, &bitmap), c.bitmapRefused ? 1 : 0);
        // The refusal uses the fault up. This second call also supplies the bitmap that the rest
        // of the pass works on.
        if (c.bitmapRefused) {
            EXPECT_EQ(display->ops->GetDeviceBitmap(display, &bitmap), 0) << "once only";
        }
        ASSERT_EQ(bitmap, host->Screen());
        // One reference is the host's and one came with the successful call. The refused call
        // before it must not have added another.
        EXPECT_EQ(ReferencesOf(bitmap), 2u);
        EXPECT_EQ(BitmapWidth(bitmap), 16);
        // A device bitmap fault has been met by now, but a view fault waits for QueryInterface on
        // the bitmap.
        EXPECT_EQ(host->UnreachedFault(), c.viewRefused ? c.fault : BringUpFault::kNone) << "the view is not asked for yet";
        void* view = nullptr;
        EXPECT_EQ(bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view), c.viewRefused ? 1 : 0);
        EXPECT_EQ(host->UnreachedFault(), BringUpFault::kNone);
        if (c.viewRefused) {
            // The retry has to fill in the view, because it is released through its own table just
            // below.
            EXPECT_EQ(bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view), 0) << "once only";
        }
        static_cast<DibView*>(view)->ops->Release(static_cast<DibView*>(view));
        bitmap->ops->Release(bitmap);
        display->ops->Release(display);
        // Each fault that strikes logs one line, and the retries add none. Restarting the capture
        // lets the next case count from zero.
        EXPECT_EQ(log.Lines().size(), c.bitmapRefused || c.viewRefused ? 1u : 0u);
        log.Restart();
    }
}

TEST_F(DisplayTest, UpdateGoesToTheOwnerAndADisplayKeptPastItsHostFails) {
    auto host = Make();
    Display* display = host->NewReference();
    display->ops->Update(display, 1);
    EXPECT_EQ(owner.updates, 1);
    // The registry serves the whole process, so the test compares against this count instead of
    // assuming a fixed number.
    const int displays = ObjectRegistry::Process().Count(ObjectKind::kDisplay);
    // Drops the host's reference, leaving the applet's as the only one. The display object lives
    // on but has no host behind it.
    host.reset();
    EXPECT_EQ(ObjectRegistry::Process().Count(ObjectKind::kDisplay), displays) << "the applet still holds it";
    display->ops->Update(display, 1);
    // The late update is ignored, and the owner must not be called through a display whose host is
    // gone.
    EXPECT_EQ(owner.updates, 1);
    EXPECT_EQ(Draw(display, u"hi", -1), 1);
    // Starts as a non-null value that is never followed, so the null check below proves that the
    // failing call cleared it.
    Bitmap* bitmap = reinterpret_cast<Bitmap*>(&owner);
    EXPECT_EQ(display->ops->GetDeviceBitmap(display, &bitmap), 1);
    EXPECT_EQ(bitmap, nullptr);
    // This was the last reference, so the display is destroyed here and the registry's count drops
    // by one.
    EXPECT_EQ(display->ops->Release(display), 0u);
    EXPECT_EQ(ObjectRegistry::Process().Count(ObjectKind::kDisplay), displays - 1);
}

}  // namespace
}  // namespace hsim
