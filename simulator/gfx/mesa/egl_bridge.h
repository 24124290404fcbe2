// The EGL the applet sees over Mesa's surfaceless display: the ten entries
// that translate (its display object is the native display, the view of its
// device bitmap the native window, a window a pbuffer underneath), and the
// order of the configurations.
#pragma once

#include <string>
#include <vector>

#include "gfx/mesa/mesa_library.h"
#include "gfx/mesa/surfaces.h"
#include "objects/display.h"

namespace hsim {

class EglBridge {
public:
    // Told of each frame swapped on one of the applet's window surfaces.
    class FrameListener {
    public:
        virtual void FrameSwapped(const WindowSurface& surface) = 0;

    protected:
        ~FrameListener() = default;
    };

    // All outlive the bridge.
    EglBridge(const MesaLibrary& mesa, const DisplayHost& display, WindowSurfaces& surfaces, FrameListener& frames)
        : egl_(mesa.egl), display_(display), surfaces_(surfaces), frames_(frames) {}
    // Lets go of the surfaces and terminates the display, if opened.
    ~EglBridge();
    EglBridge(const EglBridge&) = delete;
    EglBridge& operator=(const EglBridge&) = delete;

    // Opens the surfaceless display and finds the game's configuration;
    // false with `error` set when there is none.
    bool Open(std::string* error);
    // After a fault inside Mesa: the teardown makes no EGL call.
    void Abandon() { initialized_ = false; }

    // Mesa's EGL entries in `table`, the ten that translate going through
    // the process's bridge.
    static void FillTable(const MesaEgl& egl, EGLInterfaceOps* table);

    EGLint GetError();
    EGLDisplay GetDisplay(EGLNativeDisplayType native);
    EGLBoolean Terminate(EGLDisplay dpy);
    EGLBoolean GetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count);
    EGLBoolean ChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size, EGLint* count);
    EGLBoolean GetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value);
    EGLSurface CreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                   const EGLint* attribs);
    EGLBoolean DestroySurface(EGLDisplay dpy, EGLSurface surface);
    EGLBoolean MakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext context);
    EGLBoolean SwapBuffers(EGLDisplay dpy, EGLSurface surface);

private:
    bool ChooseGameConfig(std::string* error);
    // A failure found here, not by Mesa: eglGetError reports it next.
    void Fail(EGLint error) { pendingError_ = error; }
    void Succeed() { pendingError_ = EGL_SUCCESS; }

    const MesaEgl& egl_;
    const DisplayHost& display_;
    WindowSurfaces& surfaces_;
    FrameListener& frames_;
    EGLDisplay dpy_ = EGL_NO_DISPLAY;
    bool initialized_ = false;
    std::vector<EGLConfig> configs_;  // the game's configuration first
    EGLint pendingError_ = EGL_SUCCESS;
};

}  // namespace hsim
