// The limit of hsim's headless frames: a run's GL ES calls replayed
// in-process from a call list that make_calls.py decoded beforehand, on the
// display, configuration and pbuffer size hsim draws on, with the fences
// hsim set. Nothing else runs: no applet, no trace to decode.
//
//     gl_replay CALLS FRAMES [--readback K OUT.ppm]
//
// Plays the calls up to the FRAMES-th swap (all of them for 0). With
// --readback, frame K's pixels as drawn before its swap go to OUT.ppm. Once
// the last frame is finished it prints "frame-end-us N", the monotonic clock
// in microseconds (the clock of hsim's --frame-times), as egl_floor does.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_egl.h"

namespace {

// Loads a whole call list into memory, resolves its function names to handlers, then issues the
// calls in order on a surfaceless GL ES 1 context. Load turns the bytes into a CallList; Player
// binds that list to the EGL target and supplies one handler per known function; main walks the
// calls, counting swaps. The calls share one array of 32-bit arguments, in which pointers are blob
// indices and fences are slot numbers. The target must exist before the first handler runs, and
// both it and the list must outlive the Player. Errors in the list end the process with status 2.
[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "gl_replay: %s\n", what.c_str());
    std::exit(2);
}

// One recorded call. Its arguments are found by index, not pointer, because args may reallocate
// while Load is still filling it: after a first call with 4 arguments, the second has first = 4.
struct Call {
    int op;
    uint32_t first;  // into CallList::args
    uint16_t count;
};

// The decoded file. A call's op indexes names, and its arguments are the count values of args from
// first on. Blob addresses are handed to GL as client arrays and read again at draw time, so blobs
// must not change once the replay begins.
struct CallList {
    int width = 0, height = 0;
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<int32_t> args;
    std::vector<Call> calls;
};

// A forward-only cursor over the file's bytes, all read in the constructor, so decoding does no
// further input.
class Reader {
public:
    explicit Reader(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) Die("cannot read " + path);
        std::fseek(f, 0, SEEK_END);
        data_.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(data_.data(), 1, data_.size(), f) != data_.size()) Die("cannot read " + path);
        std::fclose(f);
    }
    // Returns a pointer into data_, not a copy; it holds only while the Reader lives, so Load
    // copies out whatever it keeps. Asking for more bytes than remain ends the program.
    const uint8_t* Take(size_t n) {
        if (at_ + n > data_.size()) Die("the call list ends early");
        const uint8_t* p = &data_[at_];
        at_ += n;
        return p;
    }
    template <typename T>
    T Get() {
        // Copied bytewise because values follow names of any length and may be unaligned: after
        // the 16-byte header, a 7-letter name with its 2-byte length leaves the cursor at 25.
        // Values are taken in the machine's own byte order.
        T v;
        std::memcpy(&v, Take(sizeof v), sizeof v);
        return v;
    }

private:
    std::vector<uint8_t> data_;
    size_t at_ = 0;
};

// Reads the sections in file order: tag, width and height, names with 16-bit lengths, blobs with
// 32-bit lengths, then calls. Each list is preceded by its 32-bit count, and a count of 0 leaves
// it empty.
CallList Load(const std::string& path) {
    Reader r(path);
    if (std::memcmp(r.Take(4), "HGCL", 4) != 0) Die(path + " is not a call list (make_calls.py)");
    CallList list;
    list.width = static_cast<int>(r.Get<uint32_t>());
    list.height = static_cast<int>(r.Get<uint32_t>());
    for (uint32_t n = r.Get<uint32_t>(); n > 0; --n) {
        const uint16_t length = r.Get<uint16_t>();
        list.names.emplace_back(reinterpret_cast<const char*>(r.Take(length)), length);
    }
    for (uint32_t n = r.Get<uint32_t>(); n > 0; --n) {
        const uint32_t length = r.Get<uint32_t>();
        const uint8_t* p = r.Take(length);
        list.blobs.emplace_back(p, p + length);
    }
    const uint32_t count = r.Get<uint32_t>();
    list.calls.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Declarators are evaluated left to right, so op is read before the argument count, as the
        // file stores them.
        const uint16_t op = r.Get<uint16_t>(), n = r.Get<uint16_t>();
        // Checked here so that main can index names and its handler table by op without testing
        // again.
        if (op >= list.names.size()) Die("a call names no function");
        list.calls.push_back({op, static_cast<uint32_t>(list.args.size()), n});
        for (uint16_t k = 0; k < n; ++k) list.args.push_back(r.Get<int32_t>());
    }
    return list;
}

using Handler = std::function<void(const int32_t* a)>;

// Replay state. It holds references to the list and target, and the handlers capture this, so a
// Player must stay in place while they are in use.
struct Player {
    const CallList& list;
    const bench::EglTarget& target;
    // Live fences by the list's slot number, standing in for handles that differ from run to run.
    std::vector<EGLSyncKHR> syncs;
    PFNEGLCREATESYNCKHRPROC createSync =
        reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
    // The handler passes a timeout of 2,000,000,000 ns, so one wait lasts at most about two
    // seconds.
    PFNEGLCLIENTWAITSYNCKHRPROC waitSync =
        reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
    PFNEGLDESTROYSYNCKHRPROC destroySync =
        reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));

    // Turns a recorded pointer argument into an address. A negative index means a null pointer,
    // which for glTexImage2D allocates a texture without filling it.
    const void* Blob(int32_t index) const {
        if (index < 0) return nullptr;
        if (static_cast<size_t>(index) >= list.blobs.size()) Die("a call points past the blobs");
        return list.blobs[static_cast<size_t>(index)].data();
    }
    // Grows the table on demand: slot 3 in an empty table makes four entries, all EGL_NO_SYNC_KHR.
    // The reference is good only until the next growth, so handlers use it at once.
    EGLSyncKHR& Sync(int32_t slot) {
        if (static_cast<size_t>(slot) >= syncs.size()) syncs.resize(static_cast<size_t>(slot) + 1, EGL_NO_SYNC_KHR);
        return syncs[static_cast<size_t>(slot)];
    }

    // Each function the game's frames call, with its argument count; any
    // other in the list stops the replay before it starts.
    std::unordered_map<std::string, std::pair<int, Handler>> Handlers() {
        // Handlers capture this converter by value, since the local is gone when Handlers returns.
        auto e = [](int32_t v) { return static_cast<GLenum>(v); };
        return {
            {"eglSwapBuffers", {0, [this](const int32_t*) { target.Swap(); }}},
            {"eglCreateSyncKHR",
             {1, [this](const int32_t* a) { Sync(a[0]) = createSync(target.dpy, EGL_SYNC_FENCE_KHR, nullptr); }}},
            {"eglClientWaitSyncKHR",
             {2, [this](const int32_t* a) { waitSync(target.dpy, Sync(a[0]), a[1], 2'000'000'000); }}},
            {"eglDestroySyncKHR", {1, [this](const int32_t* a) { destroySync(target.dpy, Sync(a[0])); }}},
            {"glBindTexture", {2, [=](const int32_t* a) { glBindTexture(e(a[0]), static_cast<GLuint>(a[1])); }}},
            {"glBlendFunc", {2, [=](const int32_t* a) { glBlendFunc(e(a[0]), e(a[1])); }}},
            {"glClear", {1, [](const int32_t* a) { glClear(static_cast<GLbitfield>(a[0])); }}},
            {"glClearColorx", {4, [](const int32_t* a) { glClearColorx(a[0], a[1], a[2], a[3]); }}},
            {"glColor4x", {4, [](const int32_t* a) { glColor4x(a[0], a[1], a[2], a[3]); }}},
            {"glColorPointer",
             {4, [=, this](const int32_t* a) { glColorPointer(a[0], e(a[1]), a[2], Blob(a[3])); }}},
            {"glCullFace", {1, [=](const int32_t* a) { glCullFace(e(a[0])); }}},
            {"glDepthFunc", {1, [=](const int32_t* a) { glDepthFunc(e(a[0])); }}},
            {"glDisable", {1, [=](const int32_t* a) { glDisable(e(a[0])); }}},
            {"glDisableClientState", {1, [=](const int32_t* a) { glDisableClientState(e(a[0])); }}},
            {"glDrawArrays", {3, [=](const int32_t* a) { glDrawArrays(e(a[0]), a[1], a[2]); }}},
            {"glDrawElements",
             {4, [=, this](const int32_t* a) { glDrawElements(e(a[0]), a[1], e(a[2]), Blob(a[3])); }}},
            {"glEnable", {1, [=](const int32_t* a) { glEnable(e(a[0])); }}},
            {"glEnableClientState", {1, [=](const int32_t* a) { glEnableClientState(e(a[0])); }}},
            {"glFinish", {0, [](const int32_t*) { glFinish(); }}},
            {"glFlush", {0, [](const int32_t*) { glFlush(); }}},
            {"glFrontFace", {1, [=](const int32_t* a) { glFrontFace(e(a[0])); }}},
            {"glGenTextures",
             {1,
              [](const int32_t* a) {
                  // The names GL returns are dropped; glBindTexture is replayed with the recorded
                  // names, unmapped.
                  std::vector<GLuint> names(static_cast<size_t>(a[0]));
                  glGenTextures(a[0], names.data());
              }}},
            {"glLoadIdentity", {0, [](const int32_t*) { glLoadIdentity(); }}},
            {"glLoadMatrixx", {16, [](const int32_t* a) { glLoadMatrixx(a); }}},
            {"glMatrixMode", {1, [=](const int32_t* a) { glMatrixMode(e(a[0])); }}},
            {"glMultMatrixx", {16, [](const int32_t* a) { glMultMatrixx(a); }}},
            {"glNormalPointer", {3, [=, this](const int32_t* a) { glNormalPointer(e(a[0]), a[1], Blob(a[2])); }}},
            {"glPopMatrix", {0, [](const int32_t*) { glPopMatrix(); }}},
            {"glPushMatrix", {0, [](const int32_t*) { glPushMatrix(); }}},
            {"glRotatex", {4, [](const int32_t* a) { glRotatex(a[0], a[1], a[2], a[3]); }}},
            {"glScalex", {3, [](const int32_t* a) { glScalex(a[0], a[1], a[2]); }}},
            {"glScissor", {4, [](const int32_t* a) { glScissor(a[0], a[1], a[2], a[3]); }}},
            {"glShadeModel", {1, [=](const int32_t* a) { glShadeModel(e(a[0])); }}},
            {"glTexCoordPointer",
             {4, [=, this](const int32_t* a) { glTexCoordPointer(a[0], e(a[1]), a[2], Blob(a[3])); }}},
            {"glTexEnvx", {3, [=](const int32_t* a) { glTexEnvx(e(a[0]), e(a[1]), a[2]); }}},
            {"glTexImage2D",
             {9,
              [=, this](const int32_t* a) {
                  glTexImage2D(e(a[0]), a[1], a[2], a[3], a[4], a[5], e(a[6]), e(a[7]), Blob(a[8]));
              }}},
            {"glTexParameterx", {3, [=](const int32_t* a) { glTexParameterx(e(a[0]), e(a[1]), a[2]); }}},
            {"glTranslatex", {3, [](const int32_t* a) { glTranslatex(a[0], a[1], a[2]); }}},
            {"glVertexPointer",
             {4, [=, this](const int32_t* a) { glVertexPointer(a[0], e(a[1]), a[2], Blob(a[3])); }}},
            {"glViewport", {4, [](const int32_t* a) { glViewport(a[0], a[1], a[2], a[3]); }}},
        };
    }
};

// Reads the current surface, so it must run before the swap. GL returns the bottom row first and
// PPM wants the top one, so rows are written from last to first: at 240x320 the output starts at
// byte 319 * 240 * 4 = 306240. Alpha is dropped.
void WritePpm(const std::string& path, int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Die("cannot write " + path);
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) std::fwrite(&rgba[(static_cast<size_t>(y) * width + x) * 4], 1, 3, f);
    if (std::fclose(f) != 0) Die("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) Die("usage: gl_replay CALLS FRAMES [--readback K OUT.ppm]");
    const CallList list = Load(argv[1]);
    const long frames = std::atol(argv[2]);
    // Stays 0 without the option; swaps is at least 1 when compared with it, so no frame then
    // matches.
    long readback = 0;
    std::string readbackPath;
    if (argc == 6) {
        if (std::strcmp(argv[3], "--readback") != 0) Die(std::string("unknown option ") + argv[3]);
        readback = std::atol(argv[4]);
        readbackPath = argv[5];
    }

    bench::EglTarget target(list.width, list.height);
    Player player{list, target};
    if (!player.createSync || !player.waitSync || !player.destroySync) Die("EGL has no KHR fence syncs");
    const auto handlers = player.Handlers();
    // Resolved before the clock matters, and checked: a call list of another
    // game fails here rather than drawing something else.
    std::vector<const Handler*> byOp;
    // byOp runs parallel to names, sparing a string lookup when a handler is invoked. Its pointers
    // stay valid because handlers is const and outlives the loop.
    for (const std::string& name : list.names) {
        const auto it = handlers.find(name);
        if (it == handlers.end()) Die("the call list calls " + name + ", which gl_replay does not know");
        byOp.push_back(&it->second.second);
    }
    // Without eglSwapBuffers in the list this equals names.size(), which no op can reach, so no
    // call counts as a swap.
    const int swapOp = static_cast<int>(std::find(list.names.begin(), list.names.end(), "eglSwapBuffers") -
                                        list.names.begin());
    long swaps = 0;
    for (const Call& c : list.calls) {
        const auto& [count, handler] = handlers.at(list.names[static_cast<size_t>(c.op)]);
        // Handlers read a fixed number of arguments; a shorter call would make them read into the
        // next call's.
        if (c.count != count) Die(list.names[static_cast<size_t>(c.op)] + " with the wrong number of arguments");
        if (c.op == swapOp) {
            ++swaps;
            if (swaps == readback) WritePpm(readbackPath, list.width, list.height);
        }
        (*byOp[static_cast<size_t>(c.op)])(&list.args[c.first]);
        // Tested after the handler, so the last requested swap is carried out. With FRAMES 0 it
        // never matches, and calls after the final swap are played too.
        if (c.op == swapOp && swaps == frames) break;
    }
    if (frames > swaps) Die("the call list holds " + std::to_string(swaps) + " frames, not " + std::to_string(frames));
    // Waits for the drawing so that the printed time includes it. GL keeps an error flag until it
    // is read and no handler reads it, so one check covers the whole replay.
    glFinish();
    if (glGetError() != GL_NO_ERROR) Die("a replayed call failed");
    std::printf("frame-end-us %lld\n", bench::MonotonicUs());
    return 0;
}
