/*
 * Supplies display, GL and EGL objects whose calls are counted by name in the current FakeGraphics
 * and otherwise do little. Generated stubs return zero, and a few hand-written entries replace
 * them where bring-up needs a display, a config, a surface, a context or EGL_TRUE. The objects are
 * reference-counted through CountedObject and delete themselves when the count runs out. Unlike
 * the counting, the entries work without a live FakeGraphics, so objects may still be released
 * after it is gone.
 */
#include "support/simulator/fake_graphics.h"

#include <type_traits>

#include "objects/bitmap.h"
#include "objects/object.h"

namespace hsim::test {

FakeGraphics* FakeGraphics::current = nullptr;

namespace {

template <typename T>
T Zero() {
    if constexpr (!std::is_void_v<T>) return T{};
}

void Called(const char* name) {
    // With no FakeGraphics alive the call goes uncounted and the entry still returns its result.
    if (FakeGraphics::current) FakeGraphics::current->Called(name);
}

// Every GL and EGL entry: count the call, return zero. The stubs look at
// none of their parameters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FAKE_STUB(ret, name, params, args) \
    ret Stub_##name params {               \
        Called(#name);                     \
        return Zero<ret>();                \
    }
PF_GL_FUNCTIONS(FAKE_STUB)
PF_EGL_FUNCTIONS(FAKE_STUB)
#undef FAKE_STUB
#pragma GCC diagnostic pop

// The few that must give something for the module's bring-up to succeed.
EGLDisplay FakeGetDisplay(EGLNativeDisplayType) {
    Called("eglGetDisplay");
    return reinterpret_cast<EGLDisplay>(1);
}
EGLBoolean FakeInitialize(EGLDisplay, EGLint* major, EGLint* minor) {
    Called("eglInitialize");
    if (major) *major = 1;
    if (minor) *minor = 0;
    return EGL_TRUE;
}
EGLBoolean FakeGetConfigs(EGLDisplay, EGLConfig* configs, EGLint size, EGLint* count) {
    Called("eglGetConfigs");
    if (configs && size > 0) configs[0] = reinterpret_cast<EGLConfig>(2);
    if (count) *count = 1;
    return EGL_TRUE;
}
EGLSurface FakeCreateWindowSurface(EGLDisplay, EGLConfig, EGLNativeWindowType, const EGLint*) {
    Called("eglCreateWindowSurface");
    return reinterpret_cast<EGLSurface>(3);
}
EGLContext FakeCreateContext(EGLDisplay, EGLConfig, EGLContext, const EGLint*) {
    Called("eglCreateContext");
    return reinterpret_cast<EGLContext>(4);
}
#define FAKE_TRUE(name, params)  \
    EGLBoolean FakeTrue_##name params { \
        Called(#name);           \
        return EGL_TRUE;         \
    }
FAKE_TRUE(eglMakeCurrent, (EGLDisplay, EGLSurface, EGLSurface, EGLContext))
FAKE_TRUE(eglSwapBuffers, (EGLDisplay, EGLSurface))
FAKE_TRUE(eglDestroySurface, (EGLDisplay, EGLSurface))
FAKE_TRUE(eglDestroyContext, (EGLDisplay, EGLContext))
FAKE_TRUE(eglTerminate, (EGLDisplay))
#undef FAKE_TRUE
void FakeGenTextures(GLsizei n, GLuint* textures) {
    Called("glGenTextures");
    // Shared by the whole process and not reset by a new FakeGraphics, so a test should not expect
    // its first texture to be 1.
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) textures[i] = next++;
}

template <typename Interface>
struct Counted : CountedObject<Interface> {
    using Base = CountedObject<Interface>;
    Counted(const typename Base::Ops* ops, ObjectKind kind, const char* callName, Bitmap* deviceBitmap)
        : Base(ops, kind, AtZero), bitmap(deviceBitmap), name(callName) {}
    static void AtZero(Base* base) {
        // The cast back to Counted is needed to reach bitmap and to delete the object as the type
        // it was created with.
        auto* c = static_cast<Counted*>(base);
        // Gives back the host's hold that CreateDisplay took on the device bitmap.
        if (c->bitmap) HostRelease(c->bitmap);
        delete c;
    }
    Bitmap* bitmap;  // the display's device bitmap; null otherwise
    const char* name;
};

template <typename Interface>
Counted<Interface>* Of(Interface* self) {
    return static_cast<Counted<Interface>*>(CountedObject<Interface>::Of(self));
}

template <typename Interface>
uint32_t AddRef(Interface* self) {
    Called((std::string(Of(self)->name) + ".AddRef").c_str());
    return Of(self)->AddRef();
}

template <typename Interface>
uint32_t Release(Interface* self) {
    // The name is read before the release, because the last release deletes the object that holds
    // it.
    Called((std::string(Of(self)->name) + ".Release").c_str());
    return Of(self)->Release();
}

template <typename Object>
int32_t NoInterface(Object*, uint32_t, void** out) {
    if (out) *out = nullptr;
    return 1;
}

int32_t DrawText(Display*, int32_t, const uint16_t*, int32_t, int32_t, int32_t, const Rect*, uint32_t) {
    Called("DrawText");
    return 0;
}
void Update(Display*, int32_t) { Called("Update"); }
int32_t GetDeviceBitmap(Display* self, Bitmap** out) {
    Called("GetDeviceBitmap");
    Bitmap* bitmap = Of(self)->bitmap;
    // Callers share one bitmap, so each gets a reference of its own and must release it; the
    // display's hold is separate.
    bitmap->ops->AddRef(bitmap);
    *out = bitmap;
    return 0;
}

const DisplayOps kDisplayOps = {AddRef<Display>, Release<Display>, DrawText, Update, GetDeviceBitmap};

GLInterfaceOps MakeGLOps() {
    GLInterfaceOps ops{AddRef<GLInterface>, Release<GLInterface>, NoInterface<GLInterface>};
// Assigns by field name, so the list order does not matter here. The macro stays defined for
// MakeEGLOps, which uses it on the EGL list and then drops it.
#define FAKE_ENTRY(ret, name, params, args) ops.name = Stub_##name;
    PF_GL_FUNCTIONS(FAKE_ENTRY)
    ops.glGenTextures = FakeGenTextures;
    return ops;
}

EGLInterfaceOps MakeEGLOps() {
    EGLInterfaceOps ops{AddRef<EGLInterface>, Release<EGLInterface>, NoInterface<EGLInterface>};
    // Must come before the assignments below, or the zero-returning stubs would overwrite the
    // entries that let bring-up succeed.
    PF_EGL_FUNCTIONS(FAKE_ENTRY)
#undef FAKE_ENTRY
    ops.eglGetDisplay = FakeGetDisplay;
    ops.eglInitialize = FakeInitialize;
    ops.eglGetConfigs = FakeGetConfigs;
    ops.eglCreateWindowSurface = FakeCreateWindowSurface;
    ops.eglCreateContext = FakeCreateContext;
    ops.eglMakeCurrent = FakeTrue_eglMakeCurrent;
    ops.eglSwapBuffers = FakeTrue_eglSwapBuffers;
    ops.eglDestroySurface = FakeTrue_eglDestroySurface;
    ops.eglDestroyContext = FakeTrue_eglDestroyContext;
    ops.eglTerminate = FakeTrue_eglTerminate;
    return ops;
}

const GLInterfaceOps kGLOps = MakeGLOps();
const EGLInterfaceOps kEGLOps = MakeEGLOps();

}  // namespace

// The newest object receives the calls. The size is only stored here and takes effect when
// CreateDisplay makes a bitmap.
FakeGraphics::FakeGraphics(uint16_t w, uint16_t h) : width(w), height(h) { current = this; }
FakeGraphics::~FakeGraphics() {
    if (current == this) current = nullptr;
}

void FakeGraphics::Called(const std::string& name) {
    // Counted before the hook runs, so onCall already sees this call: on the first one calls[name]
    // is 1.
    ++calls[name];
    if (onCall) onCall(name);
}

Display* FakeGraphics::CreateDisplay() {
    // Each display gets a new device bitmap, held by the host until AtZero releases it; the GL and
    // EGL objects pass null and have nothing to give back.
    return (new Counted<Display>(&kDisplayOps, ObjectKind::kDisplay, "display",
                                 CreateBitmap(width, height, Holder::kHost)))->Get();
}

GLInterface* FakeGraphics::CreateGL() {
    return (new Counted<GLInterface>(&kGLOps, ObjectKind::kGL, "gl", nullptr))->Get();
}

EGLInterface* FakeGraphics::CreateEGL() {
    return (new Counted<EGLInterface>(&kEGLOps, ObjectKind::kEGL, "egl", nullptr))->Get();
}

}  // namespace hsim::test
