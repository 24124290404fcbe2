// The EGL over Mesa's surfaceless display: the seven entries that translate
// (the applet's display object is the native display, the view of its
// device bitmap the native window, a window a pbuffer underneath), and the
// Mesa configurations that draw the handset's (the applet is told of the
// handset's configurations, never Mesa's: gfx/layers/handset_front.h).
#pragma once

#include <string>
#include <vector>

#include "gfx/mesa/mesa_library.h"
#include "gfx/mesa/surfaces.h"
#include "inputs/handset_gl.h"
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
    // Mesa's configuration that draws the handset's `config`: the game's
    // when it has at least the bits of each of `config`'s buffers, otherwise
    // the one of Mesa's that has them with the fewest bits to spare; null
    // when none has.
    EGLConfig Backing(const HandsetConfig& config) const;
    // After a fault inside Mesa: the teardown makes no EGL call.
    void Abandon() { initialized_ = false; }

    // Mesa's EGL entries in `table`, the seven that translate going through
    // the process's bridge.
    static void FillTable(const MesaEgl& egl, EGLInterfaceOps* table);

    EGLint GetError();
    EGLDisplay GetDisplay(EGLNativeDisplayType native);
    EGLBoolean Terminate(EGLDisplay dpy);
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
    EGLint Attribute(EGLConfig config, EGLint name) const;

    std::vector<EGLConfig> configs_;  // the game's configuration first
    EGLint pendingError_ = EGL_SUCCESS;
};

}  // namespace hsim
