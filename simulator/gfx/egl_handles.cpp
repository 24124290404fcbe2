/*
 * Stands between the applet and an EGL table and swaps display, surface and context handles on the
 * way through: small numbers outside, the backend's pointers inside. Calls that make an object
 * number the result with Outward, calls that take one look the pointer up through D, S or C, and a
 * successful destroy forgets the pair. Configs and native windows pass through unchanged. The maps
 * and the saved table are process globals without a lock, and Wrap must fill them before an entry
 * is called.
 */
#include "gfx/egl_handles.h"

#include <algorithm>
#include <unordered_map>

namespace hsim {
namespace {

// One kind's handles: hsim's numbered from a base, never reused in the
// process, each mapped to the backend's while it lives.
struct HandleMap {
    uintptr_t base;
    // Counts from 1, so the base itself is never given out: the first surface is 0x20000001, the
    // second 0x20000002.
    uintptr_t next = 1;
    // Keyed by our number, while `applet` is keyed by the backend's pointer. Both must hold the
    // same pairs, so whatever adds or removes one changes both maps.
    std::unordered_map<uintptr_t, void*> backend;
    std::unordered_map<void*, uintptr_t> applet;

    // The base stays, since it tells the kinds apart. Numbers given before a reset can be given
    // again after it, to other objects.
    void Reset() {
        next = 1;
        backend.clear();
        applet.clear();
    }
    // The applet's handle for a backend one, made if it is new.
    void* Outward(void* theirs) {
        // Null is how EGL reports a failed create, so it stays null and uses up no number.
        if (!theirs) return nullptr;
        // The 0 is a placeholder, so one lookup serves both cases: a new pointer gets its number
        // below, a known one keeps the number it has. If the backend gives the same display twice,
        // the applet sees 0x10000001 both times.
        auto [it, added] = applet.emplace(theirs, 0);
        if (added) {
            it->second = base + next++;
            backend.emplace(it->second, theirs);
        }
        return reinterpret_cast<void*>(it->second);
    }
    // The applet's handle for a backend one it was given; nothing when it
    // was never given one.
    void* Known(void* theirs) const {
        // Unlike Outward this adds nothing, so asking what is current cannot use up a number and
        // shift the ones that follow.
        const auto it = applet.find(theirs);
        return it == applet.end() ? nullptr : reinterpret_cast<void*>(it->second);
    }
    void* Inward(void* ours) const;
    void Forget(void* ours) {
        const auto it = backend.find(reinterpret_cast<uintptr_t>(ours));
        if (it == backend.end()) return;
        // The pointer is read from the entry the next line erases, so this order matters. With
        // both gone, a backend address used again for a new object gets a fresh number.
        applet.erase(it->second);
        backend.erase(it);
    }
};

// What an unknown handle becomes: an address the backend never gave out.
char gUnknown[16];

// Null must stay null, because EGL gives it a meaning of its own, such as no shared context. Any
// other value without an entry becomes the address of gUnknown, so a number made up by the applet
// is never passed on as a pointer. The surface handle 0x20000001 given as a context ends there
// too, as gContexts has no such key.
void* HandleMap::Inward(void* ours) const {
    if (!ours) return nullptr;
    const auto it = backend.find(reinterpret_cast<uintptr_t>(ours));
    return it == backend.end() ? static_cast<void*>(gUnknown) : it->second;
}

HandleMap gDisplays{EglHandles::kDisplayBase};
HandleMap gSurfaces{EglHandles::kSurfaceBase};
HandleMap gContexts{EglHandles::kContextBase};
EGLInterfaceOps gInner{};

EGLDisplay D(EGLDisplay dpy) { return gDisplays.Inward(dpy); }
EGLSurface S(EGLSurface surface) { return gSurfaces.Inward(surface); }
EGLContext C(EGLContext context) { return gContexts.Inward(context); }

EGLDisplay GetDisplay(EGLNativeDisplayType id) { return gDisplays.Outward(gInner.eglGetDisplay(id)); }
EGLBoolean Initialize(EGLDisplay dpy, EGLint* major, EGLint* minor) { return gInner.eglInitialize(D(dpy), major, minor); }
// Nothing is forgotten here: EGL lets a terminated display be initialized again, and its number
// must still lead to it.
EGLBoolean Terminate(EGLDisplay dpy) { return gInner.eglTerminate(D(dpy)); }
const char* QueryString(EGLDisplay dpy, EGLint name) { return gInner.eglQueryString(D(dpy), name); }
EGLBoolean GetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    return gInner.eglGetConfigs(D(dpy), configs, size, count);
}
EGLBoolean ChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size, EGLint* count) {
    return gInner.eglChooseConfig(D(dpy), attribs, configs, size, count);
}
EGLBoolean GetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    return gInner.eglGetConfigAttrib(D(dpy), config, attribute, value);
}
EGLSurface CreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window, const EGLint* attribs) {
    return gSurfaces.Outward(gInner.eglCreateWindowSurface(D(dpy), config, window, attribs));
}
EGLSurface CreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap, const EGLint* attribs) {
    return gSurfaces.Outward(gInner.eglCreatePixmapSurface(D(dpy), config, pixmap, attribs));
}
EGLSurface CreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attribs) {
    return gSurfaces.Outward(gInner.eglCreatePbufferSurface(D(dpy), config, attribs));
}
EGLBoolean DestroySurface(EGLDisplay dpy, EGLSurface surface) {
    const EGLBoolean ok = gInner.eglDestroySurface(D(dpy), S(surface));
    // Only after the backend agreed, so a handle whose destroy failed still works. Were the pair
    // kept after a success, a new surface at the same address would get the dead one's number.
    if (ok) gSurfaces.Forget(surface);
    return ok;
}
EGLBoolean QuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
    return gInner.eglQuerySurface(D(dpy), S(surface), attribute, value);
}
EGLContext CreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint* attribs) {
    return gContexts.Outward(gInner.eglCreateContext(D(dpy), config, C(share), attribs));
}
EGLBoolean DestroyContext(EGLDisplay dpy, EGLContext context) {
    const EGLBoolean ok = gInner.eglDestroyContext(D(dpy), C(context));
    if (ok) gContexts.Forget(context);
    return ok;
}
EGLBoolean MakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
    // Releasing the current context passes null for both surfaces and the context, and these nulls
    // reach the backend as they are.
    return gInner.eglMakeCurrent(D(dpy), S(draw), S(read), C(context));
}
// What is current is the applet's, or nothing it knows of.
EGLContext GetCurrentContext() { return gContexts.Known(gInner.eglGetCurrentContext()); }
EGLSurface GetCurrentSurface(EGLint which) { return gSurfaces.Known(gInner.eglGetCurrentSurface(which)); }
EGLDisplay GetCurrentDisplay() { return gDisplays.Known(gInner.eglGetCurrentDisplay()); }
EGLBoolean QueryContext(EGLDisplay dpy, EGLContext context, EGLint attribute, EGLint* value) {
    return gInner.eglQueryContext(D(dpy), C(context), attribute, value);
}
EGLBoolean SwapBuffers(EGLDisplay dpy, EGLSurface surface) { return gInner.eglSwapBuffers(D(dpy), S(surface)); }
EGLBoolean CopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target) {
    return gInner.eglCopyBuffers(D(dpy), S(surface), target);
}

}  // namespace

void EglHandles::Wrap(EGLInterfaceOps* table) {
    // The entries must be saved before they are replaced, and they must be the backend's own:
    // saved wrappers would call themselves without end.
    gInner = *table;
    gDisplays.Reset();
    gSurfaces.Reset();
    gContexts.Reset();
    table->eglGetDisplay = GetDisplay;
    table->eglInitialize = Initialize;
    table->eglTerminate = Terminate;
    table->eglQueryString = QueryString;
    table->eglGetConfigs = GetConfigs;
    table->eglChooseConfig = ChooseConfig;
    table->eglGetConfigAttrib = GetConfigAttrib;
    table->eglCreateWindowSurface = CreateWindowSurface;
    table->eglCreatePixmapSurface = CreatePixmapSurface;
    table->eglCreatePbufferSurface = CreatePbufferSurface;
    table->eglDestroySurface = DestroySurface;
    table->eglQuerySurface = QuerySurface;
    table->eglCreateContext = CreateContext;
    table->eglDestroyContext = DestroyContext;
    table->eglMakeCurrent = MakeCurrent;
    table->eglGetCurrentContext = GetCurrentContext;
    table->eglGetCurrentSurface = GetCurrentSurface;
    table->eglGetCurrentDisplay = GetCurrentDisplay;
    table->eglQueryContext = QueryContext;
    table->eglSwapBuffers = SwapBuffers;
    table->eglCopyBuffers = CopyBuffers;
}

std::vector<uintptr_t> EglHandles::Live() {
    std::vector<uintptr_t> live;
    for (const HandleMap* map : {&gDisplays, &gSurfaces, &gContexts})
        for (const auto& [ours, theirs] : map->backend) live.push_back(ours);
    // The maps keep no order of their own. The bases lie far apart, so sorting gives displays,
    // then surfaces, then contexts, each in the order they were made: 0x10000001, 0x20000001,
    // 0x20000002, 0x30000001.
    std::sort(live.begin(), live.end());
    return live;
}

}  // namespace hsim
