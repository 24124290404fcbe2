// The module entry, the module object and the applet's creation and release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applet/applet_record.h"
#include "applet/events.h"
#include "applet/game_app.h"
#include "applet/module_entry.h"
#include "base/base.h"
#include "support/fake_platform.h"

namespace {

// The pointer handed out is the address of the object itself, so a cast is enough to reach its
// fields.
ModuleObject* ModuleOf(Module* module) { return reinterpret_cast<ModuleObject*>(module); }

// The test framework builds a new fixture for each test, so reference counts, allocations and
// timers start afresh.
class Entry : public ::testing::Test {
protected:
    // Each call yields a module object with one reference, which the test has to release before
    // the platform's live blocks can be empty. EXPECT is used because ASSERT cannot return from a
    // function with a result.
    Module* Load() {
        Module* module = nullptr;
        EXPECT_EQ(AEEMod_Load(platform.shell(), &platform.table, &module), 0);
        return module;
    }

    fake::Platform platform;
};

TEST_F(Entry, LoadCreatesATaggedModuleHoldingTheShell) {
    Module* module = Load();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(gUtil, &platform.table);
    // The fake shell starts with one reference of its own, and the module adds the second.
    EXPECT_EQ(platform.shellRefs, 2);
    // The count is asserted first because live[module] would insert a blank entry for an unknown
    // block.
    ASSERT_EQ(platform.live.count(module), 1u);
    EXPECT_EQ(platform.live[module].file, "AEEModGen");
    EXPECT_GT(platform.live[module].line, 0);
    EXPECT_EQ(ModuleOf(module)->mRefs, 1u);
    EXPECT_EQ(ModuleOf(module)->mShell, platform.shell());
}

TEST_F(Entry, MissingArgumentsAndNoMemory) {
    // The bogus start value makes the later null check meaningful: it shows that a refused load
    // clears the result rather than leaving it as it was.
    Module* out = reinterpret_cast<Module*>(0x1);
    EXPECT_EQ(AEEMod_Load(platform.shell(), &platform.table, nullptr), 1);
    EXPECT_EQ(AEEMod_Load(nullptr, &platform.table, &out), 1);
    EXPECT_EQ(AEEMod_Load(platform.shell(), nullptr, &out), 1);
    EXPECT_EQ(out, nullptr);
    // The arguments are checked before memory is asked for.
    EXPECT_EQ(platform.allocations, 0);

    out = reinterpret_cast<Module*>(0x1);
    // failAllocation holds the number of the allocation to fail, counted from 1, and 0 turns it
    // off. None has been made so far, so this fails the module object's own.
    platform.failAllocation = 1;
    EXPECT_EQ(AEEMod_Load(platform.shell(), &platform.table, &out), 2);
    EXPECT_EQ(out, nullptr);
    // The count is still the fake's single reference, so a failed load leaves no hold on the
    // shell.
    EXPECT_EQ(platform.shellRefs, 1);
    EXPECT_TRUE(platform.live.empty());
}

TEST_F(Entry, TheLastModuleReleaseDropsTheShellAndTheRecord) {
    Module* module = Load();
    // AddRef and Release return the count after the change.
    EXPECT_EQ(module->ops->AddRef(module), 2u);
    EXPECT_EQ(module->ops->Release(module), 1u);
    EXPECT_EQ(platform.shellRefs, 2);
    // FreeResources must not end the object: the Release that follows still finds its last
    // reference and does the real clean-up.
    module->ops->FreeResources(module);
    EXPECT_EQ(module->ops->Release(module), 0u);
    EXPECT_EQ(platform.shellRefs, 1);
    EXPECT_TRUE(platform.live.empty());
}

TEST_F(Entry, AnotherClassIsRefusedWithoutSideEffects) {
    Module* module = Load();
    // The count is taken after loading, so the comparison below covers the refused creation alone.
    const int allocations = platform.allocations;
    Applet* applet = reinterpret_cast<Applet*>(0x1);
    // One more than the applet's class is enough to show that the id is compared exactly.
    EXPECT_EQ(module->ops->CreateInstance(module, platform.shell(), PF_CLASS_APPLET + 1, &applet), 1);
    EXPECT_EQ(applet, nullptr);
    EXPECT_EQ(platform.allocations, allocations);
    EXPECT_TRUE(platform.createdClasses.empty());
    EXPECT_EQ(platform.shellRefs, 2);
    EXPECT_EQ(ModuleOf(module)->mRefs, 1u);
    module->ops->Release(module);
}

TEST_F(Entry, NoDisplayFreesTheRecordAndTakesNoReference) {
    Module* module = Load();
    // The display is refused after the module is loaded, so the failure falls inside the applet's
    // creation.
    platform.failCreateDisplay = true;
    Applet* applet = reinterpret_cast<Applet*>(0x1);
    EXPECT_EQ(module->ops->CreateInstance(module, platform.shell(), PF_CLASS_APPLET, &applet), 1);
    EXPECT_EQ(applet, nullptr);
    EXPECT_EQ(platform.live.size(), 1u);  // the module object alone
    EXPECT_EQ(platform.shellRefs, 2);
    EXPECT_EQ(ModuleOf(module)->mRefs, 1u);
    // No GL call was recorded, so creation gave up before the game's start-up began.
    EXPECT_TRUE(platform.recorder.calls().empty());
    module->ops->Release(module);
}

TEST_F(Entry, CreationFillsTheHeaderAndBuildsTheGame) {
    Module* module = Load();
    Applet* applet = nullptr;
    ASSERT_EQ(module->ops->CreateInstance(module, platform.shell(), PF_CLASS_APPLET, &applet), 0);
    ASSERT_NE(applet, nullptr);
    // The applet pointer is also the record's address, which lets the test look at the header and
    // the game behind the interface.
    AppletRecord* record = reinterpret_cast<AppletRecord*>(applet);
    EXPECT_EQ(platform.live[record].file, "AEEAppGen");
    EXPECT_EQ(record->mHeader.mClassId, PF_CLASS_APPLET);
    EXPECT_EQ(record->mHeader.mRefs, 1u);
    EXPECT_EQ(record->mHeader.mShell, platform.shell());
    EXPECT_EQ(record->mHeader.mModule, module);
    EXPECT_EQ(record->mHeader.mDisplay, platform.display());
    EXPECT_EQ(record->mHeader.mHandleEvent, &HandleEvent);
    EXPECT_EQ(record->mHeader.mFreeAppData, &FreeAppData);
    // The display comes first among the created classes, ahead of those the game's start-up asks
    // for.
    EXPECT_EQ(platform.createdClasses.front(), PF_CLASS_DISPLAY);
    // The shell's three references are the fake's own, the module's and the applet's. The display
    // has the fake's and the applet's, and the module has its loader's and the applet's.
    EXPECT_EQ(platform.shellRefs, 3);
    EXPECT_EQ(platform.displayRefs, 2);
    EXPECT_EQ(ModuleOf(module)->mRefs, 2u);
    EXPECT_EQ(record->mGame.mShell, platform.shell());
    EXPECT_EQ(record->mGame.mDisplay, platform.display());
    EXPECT_EQ(record->mGame.mReady, 1);

    // A release that is not the last gives back none of the applet's references, so the display
    // stays at 2.
    EXPECT_EQ(applet->ops->AddRef(applet), 2u);
    EXPECT_EQ(applet->ops->Release(applet), 1u);
    EXPECT_EQ(platform.displayRefs, 2);
    EXPECT_EQ(applet->ops->Release(applet), 0u);
    // The last release undoes what creation took, one reference each from display, shell and
    // module. The module itself lives on until its loader lets go.
    EXPECT_EQ(platform.displayRefs, 1);
    EXPECT_EQ(platform.shellRefs, 2);
    EXPECT_EQ(ModuleOf(module)->mRefs, 1u);
    module->ops->Release(module);
    EXPECT_EQ(platform.shellRefs, 1);
    EXPECT_TRUE(platform.live.empty());
}

TEST_F(Entry, OneLiveAppletForTheWholeLoadedModule) {
    // Each load makes a module object of its own; the count is the library's.
    Module* first = Load();
    Module* second = Load();
    ASSERT_NE(first, second);
    Applet* applet = nullptr;
    ASSERT_EQ(first->ops->CreateInstance(first, platform.shell(), PF_CLASS_APPLET, &applet), 0);
    // Raising and lowering the count shows that only the last release makes room for another
    // applet.
    EXPECT_EQ(applet->ops->AddRef(applet), 2u);
    EXPECT_EQ(applet->ops->Release(applet), 1u);  // still alive

    // These are taken while the first applet is alive, so that a refused creation can be shown to
    // allocate, reference, create and draw nothing.
    const int allocations = platform.allocations;
    const int shellRefs = platform.shellRefs;
    const size_t created = platform.createdClasses.size();
    const size_t glCalls = platform.recorder.calls().size();
    for (Module* module : {first, second}) {
        SCOPED_TRACE(module == first ? "the same module object" : "another module object");
        Applet* refused = reinterpret_cast<Applet*>(0x1);
        // Only a nonzero result is required here, not a particular code.
        EXPECT_NE(module->ops->CreateInstance(module, platform.shell(), PF_CLASS_APPLET, &refused), 0);
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(platform.allocations, allocations);
        EXPECT_EQ(platform.shellRefs, shellRefs);
        EXPECT_EQ(platform.createdClasses.size(), created);
        EXPECT_EQ(platform.recorder.calls().size(), glCalls);
    }
    // The first module has its own reference and the applet's; the refusals added none to either
    // object.
    EXPECT_EQ(ModuleOf(first)->mRefs, 2u);
    EXPECT_EQ(ModuleOf(second)->mRefs, 1u);

    // Once the first is gone, another may be made, from either module object.
    EXPECT_EQ(applet->ops->Release(applet), 0u);
    // The second module object creates this one, so a flag kept per module object would not
    // satisfy the test.
    ASSERT_EQ(second->ops->CreateInstance(second, platform.shell(), PF_CLASS_APPLET, &applet), 0);
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(reinterpret_cast<AppletRecord*>(applet)->mGame.mReady, 1);
    EXPECT_EQ(applet->ops->Release(applet), 0u);
    first->ops->Release(first);
    second->ops->Release(second);
    EXPECT_TRUE(platform.live.empty());
}

TEST_F(Entry, AFailedCreationLeavesNoLiveAppletCounted) {
    struct Case {
        const char* name;
        uint32_t classId;
        bool noDisplay;
        bool noRecord;
    };
    // Each row stops creation at a different point. If one of them left the applet counted as
    // live, the good creation that follows would be refused.
    const Case cases[] = {{"another class", PF_CLASS_APPLET + 1, false, false},
                          {"no display", PF_CLASS_APPLET, true, false},
                          {"no memory for the record", PF_CLASS_APPLET, false, true}};
    Module* module = Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.failCreateDisplay = c.noDisplay;
        // allocations counts the requests made so far, so one more is the next request, the
        // record's. The value has to be worked out anew each round, because earlier rounds have
        // allocated too.
        platform.failAllocation = c.noRecord ? platform.allocations + 1 : 0;
        Applet* applet = reinterpret_cast<Applet*>(0x1);
        EXPECT_EQ(module->ops->CreateInstance(module, platform.shell(), c.classId, &applet), 1);
        EXPECT_EQ(applet, nullptr);
        // Both failures are switched off before the second attempt, which must succeed on the same
        // module object.
        platform.failCreateDisplay = false;
        platform.failAllocation = 0;
        ASSERT_EQ(module->ops->CreateInstance(module, platform.shell(), PF_CLASS_APPLET, &applet), 0);
        ASSERT_NE(applet, nullptr);
        EXPECT_EQ(applet->ops->Release(applet), 0u);
    }
    module->ops->Release(module);
    EXPECT_TRUE(platform.live.empty());
}

TEST_F(Entry, EventsThroughTheAppletTableReachTheHandler) {
    Module* module = Load();
    Applet* applet = nullptr;
    ASSERT_EQ(module->ops->CreateInstance(module, platform.shell(), PF_CLASS_APPLET, &applet), 0);
    AppletRecord* record = reinterpret_cast<AppletRecord*>(applet);
    // The key is read from the low 16 bits: 0x5E031 gives 0xE031, the code whose byte is checked
    // next. The handler also has to find the game from the applet pointer alone.
    EXPECT_TRUE(applet->ops->HandleEvent(applet, PF_EVT_KEY_PRESS, 0x5E031, 0));
    EXPECT_EQ(record->mGame.mKeys[PF_KEY_UP - PF_KEY_FIRST], 1);
    EXPECT_FALSE(applet->ops->HandleEvent(applet, 0x100, 0, 0));
    applet->ops->Release(applet);
    module->ops->Release(module);
}

TEST_F(Entry, EachExpiryRunsAWholeFrameBeforeTheNextRequest) {
    Module* module = Load();
    Applet* applet = nullptr;
    ASSERT_EQ(module->ops->CreateInstance(module, platform.shell(), PF_CLASS_APPLET, &applet), 0);
    ASSERT_TRUE(applet->ops->HandleEvent(applet, PF_EVT_START, 0, 0));
    ASSERT_EQ(platform.timers.size(), 1u);
    // The interval is in milliseconds, about 30 frames a second.
    EXPECT_EQ(platform.timers[0].ms, 33);
    EXPECT_EQ(platform.timers[0].data, applet);

    size_t requestsAtSwap = 0;
    // The handler notes how many timers had been requested when the buffers were swapped. A value
    // of 1 means that only the start's request existed and the next one came after the whole
    // frame.
    platform.recorder.On("eglSwapBuffers", [&](const fake::GLCall&) -> uint64_t {
        requestsAtSwap = platform.timers.size();
        return EGL_TRUE;
    });
    // This drops the calls made during creation, so the counts below belong to one frame. The
    // handler set above stays in force.
    platform.recorder.Clear();
    // The fake only records timers. The test plays the expiry itself, and fired entries stay in
    // the list.
    platform.timers[0].callback(platform.timers[0].data);
    EXPECT_EQ(platform.recorder.Count("glClear"), 1u);
    EXPECT_EQ(platform.recorder.Count("eglSwapBuffers"), 1u);
    EXPECT_EQ(requestsAtSwap, 1u);
    ASSERT_EQ(platform.timers.size(), 2u);
    EXPECT_EQ(platform.timers[1].ms, 33);
    EXPECT_EQ(platform.timers[1].callback, platform.timers[0].callback);
    EXPECT_EQ(platform.timers[1].data, applet);
    applet->ops->Release(applet);
    module->ops->Release(module);
}

// The release order, seen from a shell and display that log their releases
// and a free that logs the applet record's.
std::vector<std::string> gEvents;
// The spies are plain function pointers in the platform's tables and cannot capture anything, so
// what they need is kept in globals.
ModuleObject* gModule = nullptr;
void* gRecord = nullptr;
const ShellOps* gShellOps = nullptr;
const DisplayOps* gDisplayOps = nullptr;
void (*gFree)(void*) = nullptr;
Display gSpyDisplay;

// The module's count is appended to the event, for example "display.Release m2", which shows
// whether the applet still held the module at that moment. With gModule null the name stands
// alone.
std::string WithModuleRefs(const char* what) {
    return gModule ? std::string(what) + " m" + std::to_string(gModule->mRefs) : std::string(what);
}

// The event is logged before the call is passed on, so the list shows the order in which releases
// begin.
uint32_t SpyShellRelease(Shell* self) {
    gEvents.push_back(WithModuleRefs("shell.Release"));
    return gShellOps->Release(self);
}

// The real creation runs first and takes its display reference. Only then is the result replaced,
// so the applet releases through the spy while the platform's count stays right.
int32_t SpyCreateInstance(Shell* self, uint32_t classId, void** out) {
    const int32_t result = gShellOps->CreateInstance(self, classId, out);
    if (classId == PF_CLASS_DISPLAY && result == 0) *out = &gSpyDisplay;
    return result;
}

uint32_t SpyDisplayRelease(Display* self) {
    gEvents.push_back(WithModuleRefs("display.Release"));
    return gDisplayOps->Release(self);
}

// The null test matters because gRecord is null until the applet exists, and freeing a null block
// would otherwise match it.
void SpyFree(void* block) {
    if (block && block == gRecord) gEvents.push_back(WithModuleRefs("free record"));
    gFree(block);
}

TEST_F(Entry, ReleaseShutsDownThenDropsDisplayModuleRecordAndShell) {
    gShellOps = platform.shell()->ops;
    gDisplayOps = platform.display()->ops;
    gFree = platform.table.free;
    // The tables are copied and single entries replaced, so the other calls still reach the fake.
    // The copies must outlive the applet and the module, which call through them up to their last
    // release.
    ShellOps shellOps = *gShellOps;
    shellOps.Release = SpyShellRelease;
    shellOps.CreateInstance = SpyCreateInstance;
    Shell shell{&shellOps};
    DisplayOps displayOps = *gDisplayOps;
    displayOps.Release = SpyDisplayRelease;
    gSpyDisplay.ops = &displayOps;
    // gUtil points at this table, so the change also covers frees made from deep inside the game.
    // It comes after gFree has saved the original.
    platform.table.free = SpyFree;
    gEvents.clear();

    Module* module = nullptr;
    ASSERT_EQ(AEEMod_Load(&shell, &platform.table, &module), 0);
    // From here on the logged events carry the module's count.
    gModule = ModuleOf(module);
    Applet* applet = nullptr;
    ASSERT_EQ(module->ops->CreateInstance(module, &shell, PF_CLASS_APPLET, &applet), 0);
    gRecord = applet;
    platform.recorder.On("eglTerminate", [](const fake::GLCall&) -> uint64_t {
        gEvents.push_back(WithModuleRefs("eglTerminate"));
        return EGL_TRUE;
    });

    applet->ops->Release(applet);
    // The game shuts down while the applet still holds its display and module (m2). The display
    // goes next, then the module reference, which is why the record is freed at m1. The shell
    // comes last, so its pointer has to be kept outside the freed record.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"eglTerminate m2", "display.Release m2", "free record m1",
                                                 "shell.Release m1"}));
    EXPECT_EQ(platform.displayRefs, 1);
    EXPECT_EQ(platform.shellRefs, 2);
    // The next release destroys the module, so the spies must stop reading its count first. The
    // event is then a bare "shell.Release".
    gModule = nullptr;
    module->ops->Release(module);
    EXPECT_EQ(gEvents.back(), "shell.Release");
    EXPECT_EQ(platform.shellRefs, 1);
    EXPECT_TRUE(platform.live.empty());
}

}  // namespace
