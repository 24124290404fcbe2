// The connection from the game to the display through EGL, and the fixed
// render state.
#ifndef MODULE_RENDER_RENDER_CONTEXT_H
#define MODULE_RENDER_RENDER_CONTEXT_H

#include "platform/platform.h"

struct Mesh;

struct RenderContext {
    GLInterface* mGL;       // owned, released at teardown
    EGLInterface* mEGL;     // owned, released at teardown
    EGLDisplay mGLDisplay;
    EGLConfig mGLConfig;
    EGLSurface mGLSurface;
    EGLContext mGLContext;
    Mesh* mLastMesh;        // draw cache: mesh whose arrays GL was last given
    int16_t mLastTexture;   // draw cache: low 16 bits of the last bound name
};

// Creates the GL and EGL interfaces, binds them and brings EGL up on the
// display. False (after a full teardown) on any failure.
bool BringUpDisplay(RenderContext* render, Shell* shell, Display* display);

// The fixed GL state and the projection for a screen of width x height.
void SetRenderState(RenderContext* render, uint16_t width, uint16_t height);

// Releases everything the bring-up acquired; safe in any state it leaves.
void TearDownDisplay(RenderContext* render);

// The projection matrix for a screen size, in GL's column order.
void BuildProjection(uint16_t width, uint16_t height, GLfixed out[16]);

#endif
