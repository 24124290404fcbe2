// The counted object base and the registry of live objects.
#include "objects/object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "loop/clock.h"
#include "objects/bitmap.h"
#include "objects/shell.h"
#include "objects/timer_queue.h"

namespace hsim {
namespace {

// A bitmap-shaped object whose last release is recorded.
struct Probe : CountedObject<Bitmap> {
    Probe(ObjectKind kind, AtZero atZero) : CountedObject(&kOps, kind, atZero) {}
    static inline int destroyed = 0;
    static void Destroy(CountedObject* object) {
        ++destroyed;
        delete static_cast<Probe*>(object);
    }
    static constexpr BitmapOps kOps = {AddRefEntry, ReleaseEntry, QuerySelf<0x1234>};
};

bool Listed(const void* handle) {
    const auto entries = ObjectRegistry::Process().List();
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.handle == handle; });
}

TEST(CountedObject, CountsUpAndDownAndEndsAtZero) {
    // '+' an AddRef, '-' a Release; each gives the count after it.
    const struct {
        const char* calls;
        std::vector<uint32_t> counts;
        bool ended;
    } cases[] = {
        {"-", {0}, true},
        {"+", {2}, false},
        {"++--", {2, 3, 2, 1}, false},
        {"+--", {2, 1, 0}, true},
        {"+-+--", {2, 1, 2, 1, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        Probe::destroyed = 0;
        auto* probe = new Probe(ObjectKind::kBitmap, Probe::Destroy);
        Bitmap* self = probe->Get();
        EXPECT_EQ(static_cast<void*>(self), static_cast<void*>(probe)) << "the interface comes first";
        std::vector<uint32_t> counts;
        for (const char* call = c.calls; *call; ++call)
            counts.push_back(*call == '+' ? self->ops->AddRef(self) : self->ops->Release(self));
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(Probe::destroyed, c.ended ? 1 : 0);
        EXPECT_EQ(Listed(self), !c.ended);
        if (!c.ended) {
            EXPECT_EQ(probe->Core().References(), c.counts.back());
            delete probe;
            EXPECT_FALSE(Listed(self)) << "destroyed without a release: unlisted too";
        }
    }
}

TEST(CountedObject, AnObjectKeptPastZeroCountsOnAndWraps) {
    // The process-wide objects outlive every release; a release past zero
    // wraps as the ABI's unsigned count does.
    Probe kept(ObjectKind::kGL, Probe::Keep);
    Bitmap* self = kept.Get();
    EXPECT_EQ(self->ops->Release(self), 0u);
    EXPECT_EQ(self->ops->Release(self), UINT32_MAX);
    EXPECT_EQ(self->ops->AddRef(self), 0u);
    EXPECT_EQ(self->ops->AddRef(self), 1u);
    EXPECT_TRUE(Listed(self));
}

TEST(CountedObject, QueryForItsOwnIdGivesItselfReferenced) {
    Probe probe(ObjectKind::kBitmap, Probe::Keep);
    Bitmap* self = probe.Get();
    void* out = &probe;
    EXPECT_EQ(self->ops->QueryInterface(self, 0x9999, &out), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(self->ops->QueryInterface(self, 0x1234, nullptr), 1);
    EXPECT_EQ(probe.Core().References(), 1u);
    EXPECT_EQ(self->ops->QueryInterface(self, 0x1234, &out), 0);
    EXPECT_EQ(out, self);
    EXPECT_EQ(probe.Core().References(), 2u);
}

TEST(ObjectRegistry, ListsEveryLiveObjectWithItsKindOldestFirst) {
    ObjectRegistry& registry = ObjectRegistry::Process();
    const size_t before = registry.List().size();
    const int bitmapsBefore = registry.Count(ObjectKind::kBitmap);
    TimerQueue timers;
    VirtualClock clock;
    auto host = std::make_unique<ShellHost>(ShellConfig{}, timers, clock, nullptr, nullptr);
    Bitmap* bitmap = CreateBitmap(4, 2);
    void* view = nullptr;
    ASSERT_EQ(bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view), 0);

    const auto entries = registry.List();
    ASSERT_EQ(entries.size(), before + 3);
    const ObjectRegistry::Entry* added = &entries[before];
    EXPECT_EQ(added[0].kind, ObjectKind::kShell);
    EXPECT_EQ(added[0].handle, host->shell());
    EXPECT_EQ(added[1].kind, ObjectKind::kBitmap);
    EXPECT_EQ(added[1].handle, bitmap);
    EXPECT_EQ(added[1].references, 2u) << "the view holds its bitmap";
    EXPECT_EQ(added[2].kind, ObjectKind::kView);
    EXPECT_EQ(added[2].handle, view);
    EXPECT_EQ(registry.Count(ObjectKind::kBitmap), bitmapsBefore + 1);

    // Out of order: the bitmap outlives its own release through the view.
    bitmap->ops->Release(bitmap);
    EXPECT_TRUE(Listed(bitmap));
    static_cast<DibView*>(view)->ops->Release(static_cast<DibView*>(view));
    EXPECT_FALSE(Listed(bitmap));
    EXPECT_FALSE(Listed(view));
    host.reset();
    EXPECT_EQ(registry.List().size(), before);
}

TEST(ObjectRegistry, AnUnlistedObjectLivesOnUnlisted) {
    ObjectRegistry& registry = ObjectRegistry::Process();
    const int before = registry.Count(ObjectKind::kEGL);
    auto first = std::make_unique<Probe>(ObjectKind::kEGL, Probe::Keep);
    auto middle = std::make_unique<Probe>(ObjectKind::kEGL, Probe::Keep);
    auto last = std::make_unique<Probe>(ObjectKind::kEGL, Probe::Keep);
    middle->Core().Unlist();
    EXPECT_EQ(registry.Count(ObjectKind::kEGL), before + 2);
    EXPECT_FALSE(Listed(middle->Get()));
    middle.reset();  // its destructor leaves the list alone
    EXPECT_TRUE(Listed(first->Get()));
    EXPECT_TRUE(Listed(last->Get()));
    first.reset();
    last.reset();
    EXPECT_EQ(registry.Count(ObjectKind::kEGL), before);
}

TEST(ObjectKind, EachHasItsNameForReports) {
    const std::pair<ObjectKind, std::string> names[] = {
        {ObjectKind::kShell, "shell"}, {ObjectKind::kDisplay, "display"}, {ObjectKind::kBitmap, "bitmap"},
        {ObjectKind::kView, "view"},   {ObjectKind::kGL, "GL"},           {ObjectKind::kEGL, "EGL"},
    };
    for (const auto& [kind, name] : names) EXPECT_EQ(KindName(kind), name);
}

}  // namespace
}  // namespace hsim
