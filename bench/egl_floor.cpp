// The floor of hsim's start-up: the least a program does to show one
// textured GL ES 1 frame on the surfaceless display, then exit. Prints
// "frame-end-us N", the monotonic clock in microseconds once the frame is
// finished (the clock of hsim's --frame-times), before it tears down.
//
//     egl_floor [WxH]     (240x320 unless told)
#include <GLES/gl.h>

#include <cstdio>

#include "bench_egl.h"

int main(int argc, char** argv) {
    int width = 240, height = 320;
    if (argc > 1) bench::ParseSize(argv[1], &width, &height);
    bench::EglTarget target(width, height);

    const GLubyte texels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glEnable(GL_TEXTURE_2D);

    const GLfixed one = 1 << 16;
    const GLfixed corners[] = {-one, -one, one, -one, -one, one, one, one};
    const GLfixed uvs[] = {0, 0, one, 0, 0, one, one, one};
    glClearColorx(0, 0, 0, one);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FIXED, 0, corners);
    glTexCoordPointer(2, GL_FIXED, 0, uvs);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    target.Swap();
    glFinish();
    if (glGetError() != GL_NO_ERROR) bench::EglTarget::Die("the frame's GL calls failed");
    std::printf("frame-end-us %lld\n", bench::MonotonicUs());
    return 0;
}
