// The applet's GL and EGL objects, of either graphics: counted objects of the
// registry that, at their last release, are kept for the life of the process
// pointed at the stray tables (see stray_calls.h) instead of being freed; the
// last 4096 of each kind, the oldest one's memory becoming the next new one.
#pragma once

#include <deque>
#include <memory>

#include "objects/object.h"
#include "platform/platform.h"

namespace hsim {

// A new object with one reference on `ops`, or null when out of memory.
GLInterface* NewGLObject(const GLInterfaceOps* ops);
EGLInterface* NewEGLObject(const EGLInterfaceOps* ops);

// The layer of the objects' own entries: it sets the three base entries of
// a table and goes on to nothing (the function entries stay the ones below).
struct ObjectEntries {
    static void Fill(GLInterfaceOps* ops);
    static void Fill(EGLInterfaceOps* ops);
};

// The released objects, kept: the objects' part of the process's gfx state
// (gfx/layers/gfx_state.h).
struct ReleasedObjects {
    std::deque<std::unique_ptr<CountedObject<GLInterface>>> gl;
    std::deque<std::unique_ptr<CountedObject<EGLInterface>>> egl;
};

}  // namespace hsim
