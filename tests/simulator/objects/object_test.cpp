// The counted object base and the registry of live objects.
#include "objects/object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/log.h"
#include "loop/clock.h"
#include "objects/bitmap.h"
#include "objects/shell.h"
#include "objects/timer_queue.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

// A bitmap-shaped object whose last release is recorded.
struct Probe : CountedObject<Bitmap> {
    // The first reference goes to the applet unless a test says otherwise, so that a lone Release
    // through the table can bring the count to zero.
    Probe(ObjectKind kind, AtZero atZero, Holder first = Holder::kApplet)
        : CountedObject(&kOps, kind, atZero, first) {}
    // Shared by all probes, so a test that reads it sets it to 0 before each case. Only Destroy
    // raises it; a plain delete does not, which lets a test tell a last release from a direct
    // destruction.
    static inline int destroyed = 0;
    // Passed as the action at zero, so it suits only probes made with new. The cast back to Probe
    // makes delete run on the type that was allocated. Probes on the stack take Keep instead.
    static void Destroy(CountedObject* object) {
        ++destroyed;
        delete static_cast<Probe*>(object);
    }
    // QuerySelf answers to the one id given here, 0x1234; the query test relies on 0x9999 being
    // refused.
    static constexpr BitmapOps kOps = {AddRefEntry, ReleaseEntry, QuerySelf<0x1234>};
};

// Compares addresses and never looks behind the handle, so it can be asked about an object that is
// already gone. The answer holds for the moment of the call, as each call fetches the list anew.
bool Listed(const void* handle) {
    const auto entries = ObjectRegistry::Process().List();
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.handle == handle; });
}

// A new object starts with one reference, so "++--" reads 2, 3, 2, 1 and stays alive, while "+--"
// reads 2, 1, 0 and ends.
TEST(CountedObject, CountsUpAndDownAndEndsAtZero) {
    // '+' an AddRef, '-' a Release; each gives the count after it.
    const struct {
        const char* calls;
        std::vector<uint32_t> counts;
        // Whether the last call brings the count to zero. Zero may only come last in a case,
        // because a further call would go through a deleted object.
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
        // Both sides are cast to void* so that no pointer conversion can hide an offset between
        // the object and its interface.
        EXPECT_EQ(static_cast<void*>(self), static_cast<void*>(probe)) << "the interface comes first";
        std::vector<uint32_t> counts;
        for (const char* call = c.calls; *call; ++call)
            counts.push_back(*call == '+' ? self->ops->AddRef(self) : self->ops->Release(self));
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(Probe::destroyed, c.ended ? 1 : 0);
        EXPECT_EQ(Listed(self), !c.ended);
        if (!c.ended) {
            // The probe may be read only in this branch; in the other one Destroy has already
            // deleted it.
            EXPECT_EQ(probe->Core().References(), c.counts.back());
            // Deletes the probe with references still counted, two of them in the "+" case, so it
            // is the destructor and not a release that has to take it off the list.
            delete probe;
            EXPECT_FALSE(Listed(self)) << "destroyed without a release: unlisted too";
        }
    }
}

// In "arr" hsim holds the first reference: the applet's AddRef gives 2, its Release gives 1, and
// its second Release is refused, so the total stays at 1 for hsim. In "aRr" hsim lets go first and
// the applet's own reference keeps the object alive until the end.
TEST(CountedObject, TheAppletsAndHsimsReferencesAreCountedApart) {
    // 'a'/'r': the applet's AddRef/Release through the table; 'A'/'R':
    // hsim's. The ABI sees the total; a release its holder has no reference
    // for is refused and leaves every count as it was.
    const struct {
        Holder first;
        const char* calls;
        std::vector<uint32_t> counts;
        uint32_t applet, host;
        // Counts refusals of the applet's releases only: in "RR" both of hsim's releases are
        // refused and leave the total at 1, yet this is 0.
        uint64_t refused;
        bool ended;
    } cases[] = {
        {Holder::kHost, "r", {1}, 0, 1, 1, false},
        {Holder::kHost, "arr", {2, 1, 1}, 0, 1, 1, false},
        {Holder::kHost, "arR", {2, 1, 0}, 0, 0, 0, true},
        {Holder::kHost, "aRr", {2, 1, 0}, 0, 0, 0, true},
        {Holder::kApplet, "AR", {2, 1}, 1, 0, 0, false},
        {Holder::kApplet, "RR", {1, 1}, 1, 0, 0, false},
        {Holder::kApplet, "Arrr", {2, 1, 1, 1}, 0, 1, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        Probe::destroyed = 0;
        // The registry's counter runs for the whole process, so each case checks the difference
        // and not the value itself.
        const uint64_t refusedBefore = ObjectRegistry::Process().RefusedReleases();
        auto* probe = new Probe(ObjectKind::kBitmap, Probe::Destroy, c.first);
        Bitmap* self = probe->Get();
        std::vector<uint32_t> counts;
        for (const char* call = c.calls; *call; ++call) switch (*call) {
                case 'a': counts.push_back(self->ops->AddRef(self)); break;
                case 'r': counts.push_back(self->ops->Release(self)); break;
                case 'A': counts.push_back(HostAddRef(self)); break;
                case 'R': counts.push_back(HostRelease(self)); break;
            }
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(ObjectRegistry::Process().RefusedReleases() - refusedBefore, c.refused);
        EXPECT_EQ(Probe::destroyed, c.ended ? 1 : 0);
        if (!c.ended) {
            EXPECT_EQ(probe->Core().AppletReferences(), c.applet);
            EXPECT_EQ(probe->Core().HostReferences(), c.host);
            delete probe;
        }
    }
}

TEST(CountedObject, ARefusedReleaseIsLoggedOncePerObjectWithTheFrame) {
    test::LogCapture log;
    // The frame number is part of the expected lines, and it is set back to 0 below because the
    // log is shared with other tests.
    Log::Get().SetFrame(12);
    // The only reference is hsim's, so every release through the applet's table is one too many.
    Probe first(ObjectKind::kDisplay, Probe::Keep, Holder::kHost);
    Probe second(ObjectKind::kBitmap, Probe::Keep, Holder::kHost);
    // A label takes the place of the kind's name in the report; the first probe has none and is
    // called "the display".
    second.Core().SetLabel("resource bitmap 5003 of textures.bar");
    // Three refusals on one object give one line, and the second object still gets a line of its
    // own.
    for (int i = 0; i < 3; ++i) first.Get()->ops->Release(first.Get());
    second.Get()->ops->Release(second.Get());
    Log::Get().SetFrame(0);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "hsim: the applet released the display once more than it referenced it, frame 12",
                               "hsim: the applet released resource bitmap 5003 of textures.bar once more than it "
                               "referenced it, frame 12"}));
    EXPECT_EQ(first.Core().References(), 1u);
}

TEST(ReferenceSnapshot, NamesWhatTheAppletHoldsBeyondTheSnapshot) {
    // Held by the applet before the snapshot, and still held: not a leak.
    Probe before(ObjectKind::kBitmap, Probe::Keep);
    Probe display(ObjectKind::kDisplay, Probe::Keep, Holder::kHost);
    Probe hostOnly(ObjectKind::kView, Probe::Keep, Holder::kHost);
    TimerQueue timers;
    VirtualClock clock;
    ShellHost host(ShellConfig{}, timers, clock, nullptr, nullptr);
    // Whatever the applet holds at this point becomes the baseline, so the objects above must
    // exist before it is taken.
    const ReferenceSnapshot snapshot = ReferenceSnapshot::Take();
    EXPECT_TRUE(snapshot.Leaks().empty());

    HostAddRef(hostOnly.Get());  // hsim's own holds are never the applet's leak
    display.Get()->ops->AddRef(display.Get());
    Shell* shell = host.shell();
    // Two applet references on top of the host's own one; the report counts just these two.
    shell->ops->AddRef(shell);
    shell->ops->AddRef(shell);
    // The applet owns the first reference, and as the object is not in the snapshot that one
    // counts as well: with the AddRef below it makes 2.
    Probe made(ObjectKind::kBitmap, Probe::Keep);  // made for the applet after the snapshot
    made.Core().SetLabel("resource bitmap 7 of a.bar");
    made.Get()->ops->AddRef(made.Get());
    // The lines come in the order in which the objects were made: display, shell, bitmap.
    EXPECT_EQ(snapshot.Leaks(), (std::vector<std::string>{"leak: the applet still holds 1 reference to the display",
                                                          "leak: the module still holds 2 shell reference(s)",
                                                          "leak: the applet still holds 2 references to resource "
                                                          "bitmap 7 of a.bar"}));
    EXPECT_EQ(snapshot.RefusedReleases(), 0u);
    // The applet holds nothing here, as both references are hsim's, so this is refused and counted
    // since the snapshot.
    hostOnly.Get()->ops->Release(hostOnly.Get());
    EXPECT_EQ(snapshot.RefusedReleases(), 1u);
    for (int i = 0; i < 2; ++i) shell->ops->Release(shell);
    display.Get()->ops->Release(display.Get());
    made.Get()->ops->Release(made.Get());
    made.Get()->ops->Release(made.Get());
    EXPECT_TRUE(snapshot.Leaks().empty());
}

TEST(CountedObject, QueryForItsOwnIdGivesItselfReferenced) {
    Probe probe(ObjectKind::kBitmap, Probe::Keep);
    Bitmap* self = probe.Get();
    // Starts out non-null, so the check below proves that a failed query clears it.
    void* out = &probe;
    EXPECT_EQ(self->ops->QueryInterface(self, 0x9999, &out), 1);
    EXPECT_EQ(out, nullptr);
    // A null out pointer is refused even for the right id, and no reference is taken that nobody
    // could give back.
    EXPECT_EQ(self->ops->QueryInterface(self, 0x1234, nullptr), 1);
    EXPECT_EQ(probe.Core().References(), 1u);
    EXPECT_EQ(self->ops->QueryInterface(self, 0x1234, &out), 0);
    EXPECT_EQ(out, self);
    EXPECT_EQ(probe.Core().References(), 2u);
}

TEST(ObjectRegistry, ListsEveryLiveObjectWithItsKindOldestFirst) {
    ObjectRegistry& registry = ObjectRegistry::Process();
    // Other objects may be alive in the process, so the checks are relative to this size.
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
    // New objects go to the end of the list, so the three made here start at this index.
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
    // The end of the view gives up the last hold on the bitmap, so both leave the list with this
    // one call.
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
    // Taken out from between two neighbours, so that a mistake in relinking would lose one of
    // them.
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

// These names appear in log lines, as in "released the display". The table is written by hand, so
// a new kind is checked only once it is added here.
TEST(ObjectKind, EachHasItsNameForReports) {
    const std::pair<ObjectKind, std::string> names[] = {
        {ObjectKind::kShell, "shell"}, {ObjectKind::kDisplay, "display"}, {ObjectKind::kBitmap, "bitmap"},
        {ObjectKind::kView, "view"},   {ObjectKind::kGL, "GL"},           {ObjectKind::kEGL, "EGL"},
    };
    for (const auto& [kind, name] : names) EXPECT_EQ(KindName(kind), name);
}

}  // namespace
}  // namespace hsim
