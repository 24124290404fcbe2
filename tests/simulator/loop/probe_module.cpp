// A small module for the simulator's own tests, built several times with
// PROBE_* definitions: without its entry, with an entry that fails, with a
// creation that fails, and as a working applet. The working applet logs
// every event and frame ("probe: ..."), allocates in each frame, and on
// events 0x7001 to 0x7004 leaks, in turn, a block tagged ProbeLeak:7, a
// display, a resource bitmap and a shell reference; event 0x7005 starts a
// second timer, every 25 ms, each expiry logged as "probe: beat N"; 0x7006
// asks for a 0 ms one ("probe: at once") and sets the second timer anew.
#include <cstdint>

#include "platform/platform.h"

namespace {

const UtilityTable* gUtil = nullptr;
constexpr uint32_t kLeakBlock = 0x7001;
constexpr uint32_t kLeakDisplay = 0x7002;
constexpr uint32_t kLeakBitmap = 0x7003;
constexpr uint32_t kLeakShell = 0x7004;
constexpr uint32_t kSecondTimer = 0x7005;
constexpr uint32_t kAtOnce = 0x7006;
constexpr int32_t kFrameMs = 10;
constexpr int32_t kBeatMs = 25;

// The base has to come first: callers hold a Module*, and the functions below cast it straight
// back to the ProbeModule around it. ProbeApplet follows the same rule for Applet.
struct ProbeModule {
    Module base;
    uint32_t refs;
    Shell* shell;
};

struct ProbeApplet {
    Applet base;
    uint32_t refs;
    Shell* shell;
    Module* module;
    uint32_t frames;
    uint32_t beats;
};

void OnFrame(void* data);

// A timer fires once, so each frame has to arm the next. When the shell refuses, a line is logged
// and no further frame comes.
void Arm(ProbeApplet* applet) {
    if (applet->shell->ops->SetTimer(applet->shell, kFrameMs, OnFrame, applet) != 0)
        gUtil->debugPrint("probe: timer refused");
}

void OnFrame(void* data) {
    auto* applet = static_cast<ProbeApplet*>(data);
    ++applet->frames;
    gUtil->debugPrint("probe: frame %u", applet->frames);
    // One block is allocated and freed within the frame, which adds exactly one to the count of
    // frame allocations and leaves nothing alive.
    gUtil->free(gUtil->tag(gUtil->alloc(16), "ProbeFrame", 1));
    Arm(applet);
}

void OnBeat(void* data) {
    auto* applet = static_cast<ProbeApplet*>(data);
    gUtil->debugPrint("probe: beat %u", ++applet->beats);
    applet->shell->ops->SetTimer(applet->shell, kBeatMs, OnBeat, applet);
}

void OnAtOnce(void*) { gUtil->debugPrint("probe: at once"); }

uint32_t AppletAddRef(Applet* self) { return ++reinterpret_cast<ProbeApplet*>(self)->refs; }

uint32_t AppletRelease(Applet* self) {
    auto* applet = reinterpret_cast<ProbeApplet*>(self);
    const uint32_t left = --applet->refs;
    if (left == 0) {
        // Both pointers are read out before the record that holds them is freed. The module goes
        // next and the shell last, so the applet's own reference keeps the shell alive while
        // ModuleRelease may still call it.
        Shell* shell = applet->shell;
        Module* module = applet->module;
        gUtil->debugPrint("probe: released");
        gUtil->free(applet);
        module->ops->Release(module);
        shell->ops->Release(shell);
    }
    return left;
}

bool8 AppletHandleEvent(Applet* self, uint32_t code, uint32_t param1, uint32_t param2) {
    auto* applet = reinterpret_cast<ProbeApplet*>(self);
    gUtil->debugPrint("probe: event 0x%x 0x%x 0x%x", code, param1, param2);
    if (code == PF_EVT_START) Arm(applet);
    Shell* shell = applet->shell;
    void* object = nullptr;
    switch (code) {
        case kLeakBlock: gUtil->tag(gUtil->alloc(24), "ProbeLeak", 7); break;
        case kLeakDisplay: shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &object); break;
        case kLeakBitmap: shell->ops->LoadResBitmap(shell, "probe.bar", 1, PF_RESTYPE_BITMAP); break;
        case kLeakShell: shell->ops->AddRef(shell); break;
        case kSecondTimer: shell->ops->SetTimer(shell, kBeatMs, OnBeat, applet); break;
        case kAtOnce:
            shell->ops->SetTimer(shell, 0, OnAtOnce, applet);
            shell->ops->SetTimer(shell, kBeatMs, OnBeat, applet);
            break;
        default: break;
    }
    return code <= PF_EVT_RESUME;
}

const AppletOps kAppletOps = {AppletAddRef, AppletRelease, AppletHandleEvent};

uint32_t ModuleAddRef(Module* self) { return ++reinterpret_cast<ProbeModule*>(self)->refs; }

uint32_t ModuleRelease(Module* self) {
    auto* module = reinterpret_cast<ProbeModule*>(self);
    const uint32_t left = --module->refs;
    if (left == 0) {
        Shell* shell = module->shell;
        gUtil->free(module);
        shell->ops->Release(shell);
    }
    return left;
}

int32_t ModuleCreateInstance(Module* self, Shell* shell, uint32_t classId, Applet** out) {
    *out = nullptr;
#ifdef PROBE_CREATE_FAILS
    (void)self;
    (void)shell;
    (void)classId;
    return 1;
#else
    if (classId != PF_CLASS_APPLET) return 1;
    auto* applet = static_cast<ProbeApplet*>(gUtil->tag(gUtil->alloc(sizeof(ProbeApplet)), "ProbeApplet", 1));
    if (!applet) return 1;
    applet->base.ops = &kAppletOps;
    applet->refs = 1;
    applet->beats = 0;
    applet->shell = shell;
    applet->module = self;
    shell->ops->AddRef(shell);
    self->ops->AddRef(self);
    *out = &applet->base;
    return 0;
#endif
}

void ModuleFreeResources(Module*) {}

const ModuleOps kModuleOps = {ModuleAddRef, ModuleRelease, ModuleCreateInstance, ModuleFreeResources};

}  // namespace

#ifdef PROBE_NO_ENTRY
// This build loads like the others but exports no AEEMod_Load, so the lookup of the entry is what
// fails.
extern "C" __attribute__((visibility("default"))) int32_t ProbeNotTheEntry() { return 0; }
#else
extern "C" __attribute__((visibility("default"))) int32_t AEEMod_Load(Shell* shell, const UtilityTable* util,
                                                                      Module** out) {
    *out = nullptr;
#ifdef PROBE_LOAD_FAILS
    (void)shell;
    (void)util;
    return 1;
#else
    gUtil = util;
    auto* module = static_cast<ProbeModule*>(util->tag(util->alloc(sizeof(ProbeModule)), "ProbeModule", 1));
    // The 2 tells a failed allocation from the 1 of the PROBE_LOAD_FAILS build.
    if (!module) return 2;
    module->base.ops = &kModuleOps;
    module->refs = 1;
    module->shell = shell;
    shell->ops->AddRef(shell);
    *out = &module->base;
    return 0;
#endif
}
#endif
