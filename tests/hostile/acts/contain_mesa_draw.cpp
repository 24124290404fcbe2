// Draws over Mesa; in the 3rd frame hands glDrawElements a four-vertex array
// with indices up to 65535 at a 4096-byte stride, so the vertices it reads
// lie far past the array's mapping and the fault is inside Mesa, called from
// the applet.
#include "../hostile_gl.h"

namespace {
HostileGL gGL;
const GLfixed kVertices[] = {0, 0, 0x10000, 0, 0, 0x10000, 0x10000, 0x10000};
const GLushort kIndices[] = {0, 65535, 65534};
constexpr GLsizei kWildStride = 4096;
}  // namespace

extern "C" void HostileOnStart(Hostile* applet) { gGL.BringUp(applet->shell); }

extern "C" void HostileOnFrame(Hostile* applet) {
    if (applet->frame == 3) {
        const GLInterfaceOps* gl = gGL.gl->ops;
        gl->glEnableClientState(GL_VERTEX_ARRAY);
        gl->glVertexPointer(2, GL_FIXED, kWildStride, kVertices);
        gl->glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, kIndices);
    }
    gGL.Frame(applet->frame);
}
