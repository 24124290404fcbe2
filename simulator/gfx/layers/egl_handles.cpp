/*
 * Gives the applet numbers in place of the backend's pointers for displays, surfaces and contexts.
 * Each kind has a pair of maps, one for each direction: results are translated by Outward() or
 * Known(), arguments by Inward(), and a successful destroy drops the pair. Configurations, native
 * windows and pixmaps pass through unchanged. SetTarget() comes before any call, as it stores the
 * entries to go on to and starts the numbering afresh.
 */
#include "gfx/layers/egl_handles.h"

#include <algorithm>

#include "gfx/layers/gfx_state.h"

namespace hsim {
namespace {

// The operations on one kind's map.
struct HandleMap {
    // A reference, so the short-lived HandleMap objects made for each call change the process's
    // own maps.
    EglHandleMap& map;

    void Reset() {
        // Numbering starts over at `base` + 1, so the same series of new objects gets the same
        // handles after each reset.
        map.next = 1;
        map.backend.clear();
        map.applet.clear();
    }
    // The applet's handle for a backend one, made if it is new.
    void* Outward(void* theirs) {
        // Null is EGL's failure value; it stays null and takes no number.
        if (!theirs) return nullptr;
        // For a pointer already in the map this adds nothing, so asking twice for one display
        // gives the same handle. The 0 is a placeholder, replaced just below.
        auto [it, added] = map.applet.emplace(theirs, 0);
        if (added) {
            // The first object gets `base` + 1, the second `base` + 2. Forget() does not lower
            // `next`, so a destroyed handle's number is not given out again before a reset, even
            // if the backend reuses the address.
            it->second = map.base + map.next++;
            map.backend.emplace(it->second, theirs);
        }
        return reinterpret_cast<void*>(it->second);
    }
    // The applet's handle for a backend one it was given; nothing when it
    // was never given one.
    void* Known(void* theirs) const {
        // Looks up without adding, so a query of what is current never creates a handle.
        const auto it = map.applet.find(theirs);
        return it == map.applet.end() ? nullptr : reinterpret_cast<void*>(it->second);
    }
    void* Inward(void* ours) const {
        // Null has a meaning of its own in EGL, such as no shared context or nothing to bind, and
        // goes on as null.
        if (!ours) return nullptr;
        const auto it = map.backend.find(reinterpret_cast<uintptr_t>(ours));
        // A number that is not in the map, for example one already destroyed, is replaced by
        // `unknown`: the backend gets to judge the call but does not receive the applet's number
        // as a pointer.
        return it == map.backend.end() ? static_cast<void*>(ProcessGfx().handles.unknown) : it->second;
    }
    void Forget(void* ours) {
        const auto it = map.backend.find(reinterpret_cast<uintptr_t>(ours));
        if (it == map.backend.end()) return;
        // The backend's pointer is read through `it`, so this erase has to come before the one
        // that invalidates `it`. Both maps must lose the pair, or a reused address would bring the
        // old number back.
        map.applet.erase(it->second);
        map.backend.erase(it);
    }
};

EglHandlesState& Handles() { return ProcessGfx().handles; }
HandleMap Displays() { return {Handles().displays}; }
HandleMap Surfaces() { return {Handles().surfaces}; }
HandleMap Contexts() { return {Handles().contexts}; }

// The way in for each kind, used by the wrappers below on every handle argument.
EGLDisplay D(EGLDisplay dpy) { return Displays().Inward(dpy); }
EGLSurface S(EGLSurface surface) { return Surfaces().Inward(surface); }
EGLContext C(EGLContext context) { return Contexts().Inward(context); }

EGLDisplay GetDisplay(EGLNativeDisplayType id) { return Displays().Outward(Handles().inner.eglGetDisplay(id)); }
EGLBoolean Initialize(EGLDisplay dpy, EGLint* major, EGLint* minor) { return Handles().inner.eglInitialize(D(dpy), major, minor); }
// The display's number is kept, since EGL lets a terminated display be initialized again through
// the same handle.
EGLBoolean Terminate(EGLDisplay dpy) { return Handles().inner.eglTerminate(D(dpy)); }
const char* QueryString(EGLDisplay dpy, EGLint name) { return Handles().inner.eglQueryString(D(dpy), name); }
EGLBoolean GetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    return Handles().inner.eglGetConfigs(D(dpy), configs, size, count);
}
EGLBoolean ChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size, EGLint* count) {
    return Handles().inner.eglChooseConfig(D(dpy), attribs, configs, size, count);
}
EGLBoolean GetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    return Handles().inner.eglGetConfigAttrib(D(dpy), config, attribute, value);
}
EGLSurface CreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window, const EGLint* attribs) {
    // A failed creation comes back as null and is passed on as null, leaving the maps alone.
    return Surfaces().Outward(Handles().inner.eglCreateWindowSurface(D(dpy), config, window, attribs));
}
EGLSurface CreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap, const EGLint* attribs) {
    return Surfaces().Outward(Handles().inner.eglCreatePixmapSurface(D(dpy), config, pixmap, attribs));
}
EGLSurface CreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attribs) {
    return Surfaces().Outward(Handles().inner.eglCreatePbufferSurface(D(dpy), config, attribs));
}
EGLBoolean DestroySurface(EGLDisplay dpy, EGLSurface surface) {
    const EGLBoolean ok = Handles().inner.eglDestroySurface(D(dpy), S(surface));
    // Only after success: a surface the backend refused to destroy still exists, and the applet
    // must be able to name it.
    if (ok) Surfaces().Forget(surface);
    return ok;
}
EGLBoolean QuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
    return Handles().inner.eglQuerySurface(D(dpy), S(surface), attribute, value);
}
EGLContext CreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint* attribs) {
    return Contexts().Outward(Handles().inner.eglCreateContext(D(dpy), config, C(share), attribs));
}
EGLBoolean DestroyContext(EGLDisplay dpy, EGLContext context) {
    const EGLBoolean ok = Handles().inner.eglDestroyContext(D(dpy), C(context));
    // From here on the handle is unknown, and a context that is still current is reported as null
    // by GetCurrentContext().
    if (ok) Contexts().Forget(context);
    return ok;
}
EGLBoolean MakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context) {
    // To unbind, the applet passes nulls for the surfaces and the context, and these reach the
    // backend as nulls.
    return Handles().inner.eglMakeCurrent(D(dpy), S(draw), S(read), C(context));
}
// What is current is the applet's, or nothing it knows of.
EGLContext GetCurrentContext() { return Contexts().Known(Handles().inner.eglGetCurrentContext()); }
EGLSurface GetCurrentSurface(EGLint which) { return Surfaces().Known(Handles().inner.eglGetCurrentSurface(which)); }
EGLDisplay GetCurrentDisplay() { return Displays().Known(Handles().inner.eglGetCurrentDisplay()); }
EGLBoolean QueryContext(EGLDisplay dpy, EGLContext context, EGLint attribute, EGLint* value) {
    return Handles().inner.eglQueryContext(D(dpy), C(context), attribute, value);
}
EGLBoolean SwapBuffers(EGLDisplay dpy, EGLSurface surface) { return Handles().inner.eglSwapBuffers(D(dpy), S(surface)); }
EGLBoolean CopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target) {
    return Handles().inner.eglCopyBuffers(D(dpy), S(surface), target);
}

}  // namespace

void EglHandles::SetTarget(const EGLInterfaceOps* target) {
    // A null target empties the entries, so no wrapper may be called until a new target is set.
    // The maps are emptied with every change, because the old backend's pointers mean nothing to
    // the next.
    Handles().inner = target ? *target : EGLInterfaceOps{};
    Displays().Reset();
    Surfaces().Reset();
    Contexts().Reset();
}

void EglHandles::Fill(EGLInterfaceOps* table) {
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

// Lists the applet's numbers of all three kinds together. With one display, two surfaces of which
// one was destroyed, and one context, the result has three entries.
std::vector<uintptr_t> EglHandles::Live() {
    std::vector<uintptr_t> live;
    for (const EglHandleMap* map : {&Handles().displays, &Handles().surfaces, &Handles().contexts})
        for (const auto& [ours, theirs] : map->backend) live.push_back(ours);
    // Sorted by value, so the result does not depend on the order in which the maps are walked.
    std::sort(live.begin(), live.end());
    return live;
}

}  // namespace hsim
