/*
 * Puts a recorded GL state back into the current Mesa context, and carries the pixels of its draw
 * surface out to memory and back. The entry points first go through Ready, which looks up the
 * extra Mesa functions once per process and needs a current context. The state half replays a
 * GLShadow in an order that matters, since textures, lights, matrices and units disturb selectors
 * and bindings that later steps set, and then makes the process's shadow the target. The pixel
 * half borrows the surface through DesktopOnSurface, a desktop GL context that can read and draw
 * depth and stencil, and gives the previous context back when it ends.
 */
#include "gfx/mesa/gl_restore.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "gfx/mesa/mesa_state.h"

namespace hsim {
namespace {

// Desktop GL's, which GL ES 1 has not.
constexpr GLenum kDepthComponent = 0x1902;
constexpr GLenum kStencilIndex = 0x1901;
constexpr GLenum kUnsignedInt = 0x1405;
constexpr EGLint kOpenGLBit = 0x0008;     // EGL_OPENGL_BIT
constexpr EGLenum kOpenGLApi = 0x30A2;    // EGL_OPENGL_API

// The float entries the shadow's values go back through (GL keeps floats:
// the 16.16 entries would round them), and the few desktop GL ones for the
// pixels. Taken from Mesa once.
#define HSIM_RESTORE_FUNCTIONS(X)                                               \
    X(void, glLoadMatrixf, (const GLfloat*))                                    \
    X(void, glLightfv, (GLenum, GLenum, const GLfloat*))                        \
    X(void, glLightf, (GLenum, GLenum, GLfloat))                                \
    X(void, glLightModelfv, (GLenum, const GLfloat*))                           \
    X(void, glLightModelf, (GLenum, GLfloat))                                   \
    X(void, glMaterialfv, (GLenum, GLenum, const GLfloat*))                     \
    X(void, glMaterialf, (GLenum, GLenum, GLfloat))                             \
    X(void, glFogfv, (GLenum, const GLfloat*))                                  \
    X(void, glFogf, (GLenum, GLfloat))                                          \
    X(void, glTexEnvfv, (GLenum, GLenum, const GLfloat*))                       \
    X(void, glColor4f, (GLfloat, GLfloat, GLfloat, GLfloat))                    \
    X(void, glNormal3f, (GLfloat, GLfloat, GLfloat))                            \
    X(void, glMultiTexCoord4f, (GLenum, GLfloat, GLfloat, GLfloat, GLfloat))    \
    X(void, glClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                 \
    X(void, glClearDepthf, (GLfloat))                                           \
    X(void, glDepthRangef, (GLfloat, GLfloat))                                  \
    X(void, glAlphaFunc, (GLenum, GLfloat))                                     \
    X(void, glLineWidth, (GLfloat))                                             \
    X(void, glPointSize, (GLfloat))                                             \
    X(void, glPolygonOffset, (GLfloat, GLfloat))                                \
    X(void, glSampleCoverage, (GLfloat, GLboolean))                             \
    X(void, glDrawPixels, (GLsizei, GLsizei, GLenum, GLenum, const void*))      \
    X(void, glWindowPos2i, (GLint, GLint))                                      \
    X(EGLBoolean, eglBindAPI, (EGLenum))                                        \
    X(EGLenum, eglQueryAPI, (void))

// The function list is expanded here into pointers: X(void, glLineWidth, (GLfloat)) becomes a null
// void(*glLineWidth)(GLfloat). The same list drives the lookup in Load, so an entry added to it
// gets both its member and its lookup.
struct RestoreOps {
#define HSIM_MEMBER(ret, name, params) ret(*name) params = nullptr;
    HSIM_RESTORE_FUNCTIONS(HSIM_MEMBER)
#undef HSIM_MEMBER
};

// The result of the one lookup. An empty `missing` means that every entry of the list was found;
// otherwise it holds the finished error text, and Ready hands out no functions.
struct Loaded {
    const MesaLibrary* mesa = nullptr;
    RestoreOps ops;
    std::string missing;
};

}  // namespace

// What the restore keeps in the Mesa state: the functions taken once Mesa is
// loaded, and the desktop contexts made.
struct MesaRestoreState {
    // Empty until Load first runs with a library present, so a call made too early is not
    // remembered as a failure.
    std::optional<Loaded> loaded;
    // The desktop context of each display and configuration.
    std::map<std::pair<EGLDisplay, EGLConfig>, EGLContext> contexts;
};

namespace {

// Made on first use and held by the process's Mesa state, so the functions and the desktop
// contexts are shared by all the calls here.
MesaRestoreState& Restore() {
    std::shared_ptr<MesaRestoreState>& state = ProcessMesaState().restore;
    if (!state) state = std::make_shared<MesaRestoreState>();
    return *state;
}

// Taken once Mesa is loaded (a Graphics over Mesa loads it); null before.
const Loaded* Load() {
    const MesaLibrary* mesa = ProcessMesaState().library;
    // Asked before anything is stored: a null now leaves `loaded` empty, and a later call can
    // still fill it.
    if (!mesa) return nullptr;
    std::optional<Loaded>& loaded = Restore().loaded;
    // A lookup with missing names counts as done too: later calls get the same message again and
    // do not retry.
    if (!loaded) {
        Loaded& l = loaded.emplace();
        l.mesa = mesa;
// Gathers the names not found instead of stopping at the first. With glDrawPixels and
// glWindowPos2i absent, `missing` ends as "Mesa does not provide glDrawPixels, glWindowPos2i".
#define HSIM_TAKE(ret, name, params)                                                               \
    l.ops.name = reinterpret_cast<ret(*) params>(l.mesa->egl.eglGetProcAddress(#name));           \
    if (!l.ops.name) l.missing += l.missing.empty() ? #name : ", " #name;
        HSIM_RESTORE_FUNCTIONS(HSIM_TAKE)
#undef HSIM_TAKE
        if (!l.missing.empty()) l.missing = "Mesa does not provide " + l.missing;
    }
    // Points into the process's state, not at a copy, so callers may hold it across a whole
    // restore; nothing here resets the optional.
    return &*loaded;
}

// The gate of the public functions. A non-null result means that the whole list of functions is
// there and a context is current; null means that `error` has been set. On success `error` is left
// as it was.
const Loaded* Ready(std::string* error) {
    const Loaded* loaded = Load();
    if (!loaded) {
        *error = "Mesa is not loaded";
        return nullptr;
    }
    const Loaded& l = *loaded;
    if (!l.missing.empty()) {
        *error = l.missing;
        return nullptr;
    }
    if (l.mesa->egl.eglGetCurrentContext() == EGL_NO_CONTEXT) {
        *error = "no GL context is current";
        return nullptr;
    }
    return &l;
}

// At least four digits, padded with zeros: GL_INVALID_OPERATION, 1282, gives "0x0502".
std::string Hex(GLenum value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Replaces a whole matrix stack, with stack[0] as the bottom. If Mesa's depth is 3 and the stack
// kept has two matrices, it pops twice, loads the first over the bottom, pushes and loads the
// second. An empty vector leaves the old bottom matrix. GL_TEXTURE stacks belong to the active
// unit, which the caller selects first, and the matrix mode stays at `mode` on return.
void LoadStack(const GLInterfaceOps& gl, const RestoreOps& f, GLenum mode, GLenum depthName,
               const std::vector<GLShadow::Matrix>& stack) {
    gl.glMatrixMode(mode);
    GLint depth = 1;
    gl.glGetIntegerv(depthName, &depth);
    // One pop fewer than the depth: GL refuses to pop the last matrix of a stack, with a stack
    // underflow error.
    for (GLint i = 1; i < depth; ++i) gl.glPopMatrix();
    for (size_t i = 0; i < stack.size(); ++i) {
        // The push copies the top matrix, and the load then overwrites that copy, so the level
        // below keeps its own values.
        if (i > 0) gl.glPushMatrix();
        f.glLoadMatrixf(stack[i].data());
        // Mesa keeps with a matrix the kinds of step that made it and
        // inverts it for lit normals by them; a loaded one is marked
        // general until Mesa sorts it by its values, and glLoadIdentity
        // keeps the mark. Sorted now (a state update, which a read of no
        // pixels makes), the applet's next matrices are inverted as in a
        // run that was never saved.
        GLubyte none[4];
        gl.glReadPixels(0, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, none);
    }
}

// Sets the pointer and the enable of one client array. Normals take no size, as GL gives them
// three components. The default case is the texture coordinates, which go to the client-active
// unit, so glClientActiveTexture has to come first.
void SetArray(const GLInterfaceOps& gl, GLenum which, const GLShadow::Array& a) {
    switch (which) {
        case GL_VERTEX_ARRAY: gl.glVertexPointer(a.size, a.type, a.stride, a.pointer); break;
        case GL_NORMAL_ARRAY: gl.glNormalPointer(a.type, a.stride, a.pointer); break;
        case GL_COLOR_ARRAY: gl.glColorPointer(a.size, a.type, a.stride, a.pointer); break;
        default: gl.glTexCoordPointer(a.size, a.type, a.stride, a.pointer); break;
    }
    (a.enabled ? gl.glEnableClientState : gl.glDisableClientState)(which);
}

void SetCap(const GLInterfaceOps& gl, GLenum cap, bool on) { (on ? gl.glEnable : gl.glDisable)(cap); }

// Rebuilds the texture objects from nothing: deletes the names of both states, then makes the
// target's again under their old numbers. It works on unit 0 and leaves bindings and the unpack
// alignment changed; RestoreGLState sets both afterwards.
void RestoreTextures(const GLInterfaceOps& gl, const GLShadow& t, const GLShadow& current) {
    gl.glActiveTexture(GL_TEXTURE0);
    std::vector<GLuint> names;
    for (const auto& [name, texture] : current.textures)
        if (name != 0) names.push_back(name);
    for (const auto& [name, texture] : t.textures)
        if (name != 0) names.push_back(name);
    // Names in both states are listed twice, which does no harm, as GL ignores names that no
    // longer exist. Current {0, 3, 5} and target {0, 5, 7} give 3, 5, 5, 7. Deleting the target's
    // names too keeps old levels of texture 5 from surviving beside the new ones.
    gl.glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // the kept rows have no padding
    for (const auto& [name, texture] : t.textures) {
        // Binding an unused name creates the texture with that very number, so the names the
        // applet holds stay good.
        gl.glBindTexture(GL_TEXTURE_2D, name);
        if (name == 0) {
            // The default texture cannot be deleted: its levels the target
            // has not are emptied.
            if (const auto it = current.textures.find(0); it != current.textures.end())
                for (const auto& [level, image] : it->second.levels)
                    if (!texture.levels.count(level) && level >= 0)
                        gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        // The fixed-point entries take enum values unscaled, so the filters and wraps pass through
        // unchanged.
        gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfixed>(texture.minFilter));
        gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfixed>(texture.magFilter));
        gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfixed>(texture.wrapS));
        gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfixed>(texture.wrapT));
        for (const auto& [level, l] : texture.levels) {
            // No bytes means a null pointer, for which glTexImage2D reserves the level's storage
            // without filling it.
            const void* data = l.bytes.empty() ? nullptr : l.bytes.data();
            // Chooses how the base image is made. A compressed level goes back in its compressed
            // form; a copied one gets storage of its size and internal format but no texels here;
            // any other is uploaded with its own format and type. A plain level with no width and
            // no format gets no image call.
            if (l.compressed)
                gl.glCompressedTexImage2D(GL_TEXTURE_2D, level, l.internalFormat, l.width, l.height, 0,
                                          static_cast<GLsizei>(l.bytes.size()), data);
            else if (l.copied)
                gl.glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(l.internalFormat), l.width, l.height, 0,
                                l.internalFormat, GL_UNSIGNED_BYTE, nullptr);
            else if (l.width > 0 || l.format != 0)
                gl.glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(l.internalFormat), l.width, l.height, 0,
                                l.format, l.type, data);
            // After the base image, because a sub-image needs storage to write into, and in the
            // order kept, so that where two patches overlap the later one shows.
            for (const GLShadow::Patch& p : l.patches) {
                if (p.compressed)
                    gl.glCompressedTexSubImage2D(GL_TEXTURE_2D, level, p.x, p.y, p.width, p.height, p.format,
                                                 static_cast<GLsizei>(p.bytes.size()), p.bytes.data());
                else
                    gl.glTexSubImage2D(GL_TEXTURE_2D, level, p.x, p.y, p.width, p.height, p.format, p.type,
                                       p.bytes.data());
            }
        }
    }
}

// Has to run before the modelview stack is loaded: it overwrites the top modelview matrix with the
// identity and leaves the matrix mode on GL_MODELVIEW. It also leaves GL_COLOR_MATERIAL off until
// the capabilities are set.
void RestoreLights(const GLInterfaceOps& gl, const RestoreOps& f, const GLShadow& t) {
    // Positions and directions are kept in eye space: given under an
    // identity modelview they stay as they are.
    gl.glMatrixMode(GL_MODELVIEW);
    // GL multiplies a light's position and spot direction by the modelview current at the call.
    // Under a matrix left by the applet, values already in eye space would be transformed a second
    // time.
    gl.glLoadIdentity();
    for (int i = 0; i < GLShadow::kLights; ++i) {
        const GLShadow::Light& l = t.lights[static_cast<size_t>(i)];
        const GLenum light = static_cast<GLenum>(GL_LIGHT0 + i);
        f.glLightfv(light, GL_AMBIENT, l.ambient.data());
        f.glLightfv(light, GL_DIFFUSE, l.diffuse.data());
        f.glLightfv(light, GL_SPECULAR, l.specular.data());
        f.glLightfv(light, GL_POSITION, l.position.data());
        f.glLightfv(light, GL_SPOT_DIRECTION, l.spotDirection.data());
        f.glLightf(light, GL_SPOT_EXPONENT, l.spotExponent);
        f.glLightf(light, GL_SPOT_CUTOFF, l.spotCutoff);
        f.glLightf(light, GL_CONSTANT_ATTENUATION, l.constantAttenuation);
        f.glLightf(light, GL_LINEAR_ATTENUATION, l.linearAttenuation);
        f.glLightf(light, GL_QUADRATIC_ATTENUATION, l.quadraticAttenuation);
    }
    f.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, t.lightModelAmbient.data());
    f.glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, t.lightModelTwoSide ? 1.0f : 0.0f);
    // With colour material off, so that glMaterial takes every value; the
    // colour and the capability follow.
    gl.glDisable(GL_COLOR_MATERIAL);
    f.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, t.materialAmbient.data());
    f.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, t.materialDiffuse.data());
    f.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, t.materialSpecular.data());
    f.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, t.materialEmission.data());
    f.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, t.materialShininess);
}

// GL's errors since the last read: none, or the first.
GLenum Drain(const GLInterfaceOps& gl) {
    // Reads until GL has no error left, so a later Drain reports what came in between. The bound
    // of sixteen keeps a context that goes on reporting errors from holding the loop for ever.
    GLenum first = GL_NO_ERROR;
    for (int i = 0; i < 16; ++i) {
        const GLenum e = gl.glGetError();
        if (e == GL_NO_ERROR) break;
        if (first == GL_NO_ERROR) first = e;
    }
    return first;
}

// A desktop GL context on the current draw surface for as long as it
// lives; the previous context current again after it.
class DesktopOnSurface {
public:
    // Saves what is current, finds the surface's configuration and makes a desktop context of that
    // configuration current on the same surface. On failure `error` is set and Ok() stays false;
    // the destructor puts back whatever had been changed by then.
    DesktopOnSurface(const Loaded& l, std::string* error) : l_(l), egl_(l.mesa->egl) {
        dpy_ = egl_.eglGetCurrentDisplay();
        draw_ = egl_.eglGetCurrentSurface(EGL_DRAW);
        read_ = egl_.eglGetCurrentSurface(EGL_READ);
        previous_ = egl_.eglGetCurrentContext();
        if (draw_ == EGL_NO_SURFACE) {
            *error = "the current context has no surface";
            return;
        }
        EGLint id = 0, count = 0;
        // The surface tells only the number of its configuration. eglChooseConfig given
        // EGL_CONFIG_ID ignores other criteria, so it finds that one configuration or none.
        egl_.eglQuerySurface(dpy_, draw_, EGL_CONFIG_ID, &id);
        egl_.eglQuerySurface(dpy_, draw_, EGL_WIDTH, &width_);
        egl_.eglQuerySurface(dpy_, draw_, EGL_HEIGHT, &height_);
        const EGLint wanted[] = {EGL_CONFIG_ID, id, EGL_NONE};
        EGLConfig config = nullptr;
        if (!egl_.eglChooseConfig(dpy_, wanted, &config, 1, &count) || count != 1) {
            *error = "the surface's configuration is not found";
            return;
        }
        EGLint renderable = 0;
        egl_.eglGetConfigAttrib(dpy_, config, EGL_RENDERABLE_TYPE, &renderable);
        egl_.eglGetConfigAttrib(dpy_, config, EGL_DEPTH_SIZE, &depthBits_);
        egl_.eglGetConfigAttrib(dpy_, config, EGL_STENCIL_SIZE, &stencilBits_);
        if (!(renderable & kOpenGLBit)) {
            *error = "the surface's configuration draws no desktop GL, which reads its depth";
            return;
        }
        // The applet's drawing must have reached the surface before another context reads or draws
        // on it.
        l_.mesa->gl.glFinish();
        api_ = l_.ops.eglQueryAPI();
        // eglCreateContext makes a context of the bound API, so desktop GL is bound before a
        // context is made.
        l_.ops.eglBindAPI(kOpenGLApi);
        // Kept from one use to the next: making a context costs far more
        // than the reads (a display terminated since takes its contexts
        // with it, and the first make-current finds out).
        EGLContext& kept = Restore().contexts[{dpy_, config}];
        // `kept` refers to the map's own slot, which starts as EGL_NO_CONTEXT for a new pair. A
        // kept context that can no longer be made current is cleared here, and the next step makes
        // a fresh one in its place.
        if (kept != EGL_NO_CONTEXT && !egl_.eglMakeCurrent(dpy_, draw_, draw_, kept)) kept = EGL_NO_CONTEXT;
        if (kept == EGL_NO_CONTEXT) {
            // Shares nothing with the applet's context: its textures and state are out of reach of
            // what is done here.
            kept = egl_.eglCreateContext(dpy_, config, EGL_NO_CONTEXT, nullptr);
            // The EGL error is read into the message before eglDestroyContext, which would replace
            // it. The slot is then cleared, so that the next use tries again.
            if (kept == EGL_NO_CONTEXT || !egl_.eglMakeCurrent(dpy_, draw_, draw_, kept)) {
                *error = "no desktop GL context on the surface (EGL error " + Hex(egl_.eglGetError()) + ")";
                if (kept != EGL_NO_CONTEXT) egl_.eglDestroyContext(dpy_, kept);
                kept = EGL_NO_CONTEXT;
                return;
            }
        }
        ok_ = true;
    }
    // Finishes the desktop work while its context is still current, then returns the API, the two
    // surfaces and the context saved at the start. The desktop context stays in the map for the
    // next use.
    ~DesktopOnSurface() {
        if (!api_) return;  // nothing was changed
        if (ok_) l_.mesa->gl.glFinish();
        l_.ops.eglBindAPI(api_);
        egl_.eglMakeCurrent(dpy_, draw_, read_, previous_);
    }
    // A copy would put the previous context back twice.
    DesktopOnSurface(const DesktopOnSurface&) = delete;
    DesktopOnSurface& operator=(const DesktopOnSurface&) = delete;

    // To be asked before any GL call: when false, the desktop context is not current.
    bool Ok() const { return ok_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool HasDepth() const { return depthBits_ > 0; }
    bool HasStencil() const { return stencilBits_ > 0; }

private:
    const Loaded& l_;
    const MesaEgl& egl_;
    EGLDisplay dpy_ = EGL_NO_DISPLAY;
    EGLSurface draw_ = EGL_NO_SURFACE, read_ = EGL_NO_SURFACE;
    EGLContext previous_ = EGL_NO_CONTEXT;
    // Zero until the constructor is about to change the bound API; the destructor takes zero as
    // nothing to undo.
    EGLenum api_ = 0;
    EGLint width_ = 0, height_ = 0, depthBits_ = 0, stencilBits_ = 0;
    bool ok_ = false;
};

}  // namespace

// `current` has to describe what the context holds now; it serves to find the textures to delete
// and the default texture's levels to empty. The rest is set outright from `t`. A refused call
// does not stop the sequence: the first error is reported at the end.
bool RestoreGLState(const GLShadow& t, const GLShadow& current, std::string* error) {
    const Loaded* l = Ready(error);
    if (!l) return false;
    const GLInterfaceOps& gl = l->mesa->gl;
    const RestoreOps& f = l->ops;
    Drain(gl);  // an error the applet has not read is the target's to say

    // Textures come first because deleting one resets its bindings to 0, which would undo the
    // units' bindings. Lights come before the modelview stack because they load an identity over
    // it.
    RestoreTextures(gl, t, current);
    RestoreLights(gl, f, t);
    LoadStack(gl, f, GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH, t.modelview);
    LoadStack(gl, f, GL_PROJECTION, GL_PROJECTION_STACK_DEPTH, t.projection);

    GLint units = 1;
    gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    // Stays within both Mesa's units and those the shadow keeps, and does at least one, so the
    // index into t.units is in range.
    units = std::clamp<GLint>(units, 1, GLShadow::kUnits);
    for (GLint i = 0; i < units; ++i) {
        const GLShadow::Unit& u = t.units[static_cast<size_t>(i)];
        const auto unit = static_cast<GLenum>(GL_TEXTURE0 + i);
        // Selects the unit for the binding, the capability, the environment and the texture matrix
        // stack below. The coordinate array follows a separate selector, glClientActiveTexture.
        gl.glActiveTexture(unit);
        gl.glBindTexture(GL_TEXTURE_2D, u.bound);
        SetCap(gl, GL_TEXTURE_2D, u.texture2D);
        gl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfixed>(u.envMode));
        f.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, u.envColor.data());
        LoadStack(gl, f, GL_TEXTURE, GL_TEXTURE_STACK_DEPTH, u.textureStack);
        gl.glClientActiveTexture(unit);
        SetArray(gl, GL_TEXTURE_COORD_ARRAY, u.texCoordArray);
        f.glMultiTexCoord4f(unit, u.texCoord[0], u.texCoord[1], u.texCoord[2], u.texCoord[3]);
    }
    SetArray(gl, GL_VERTEX_ARRAY, t.vertexArray);
    SetArray(gl, GL_NORMAL_ARRAY, t.normalArray);
    SetArray(gl, GL_COLOR_ARRAY, t.colorArray);

    // Before the capabilities: once GL_COLOR_MATERIAL is turned on, the material's ambient and
    // diffuse follow the current colour, which must by then be the target's.
    f.glColor4f(t.color[0], t.color[1], t.color[2], t.color[3]);
    f.glNormal3f(t.normal[0], t.normal[1], t.normal[2]);
    for (size_t i = 0; i < GLShadow::kCapabilityCount; ++i) SetCap(gl, GLShadow::kCapabilities[i], t.caps[i]);
    for (int i = 0; i < GLShadow::kLights; ++i)
        SetCap(gl, static_cast<GLenum>(GL_LIGHT0 + i), t.lightEnabled[static_cast<size_t>(i)]);

    gl.glBlendFunc(t.blendSrc, t.blendDst);
    gl.glDepthFunc(t.depthFunc);
    gl.glDepthMask(t.depthMask ? GL_TRUE : GL_FALSE);
    f.glDepthRangef(t.depthNear, t.depthFar);
    gl.glColorMask(t.colorMask[0], t.colorMask[1], t.colorMask[2], t.colorMask[3]);
    f.glClearColor(t.clearColor[0], t.clearColor[1], t.clearColor[2], t.clearColor[3]);
    f.glClearDepthf(t.clearDepth);
    gl.glClearStencil(t.clearStencil);
    gl.glCullFace(t.cullFace);
    gl.glFrontFace(t.frontFace);
    gl.glShadeModel(t.shadeModel);
    f.glAlphaFunc(t.alphaFunc, t.alphaRef);
    gl.glStencilFunc(t.stencilFunc, t.stencilRef, t.stencilValueMask);
    gl.glStencilMask(t.stencilWriteMask);
    gl.glStencilOp(t.stencilFail, t.stencilZFail, t.stencilZPass);
    gl.glLogicOp(t.logicOp);
    f.glSampleCoverage(t.sampleCoverage, t.sampleCoverageInvert ? GL_TRUE : GL_FALSE);
    // When the boxes are not known, the context keeps the scissor and viewport it has.
    if (t.boxesKnown) {
        gl.glScissor(t.scissor[0], t.scissor[1], t.scissor[2], t.scissor[3]);
        gl.glViewport(t.viewport[0], t.viewport[1], t.viewport[2], t.viewport[3]);
    }
    f.glPolygonOffset(t.polygonOffsetFactor, t.polygonOffsetUnits);
    f.glLineWidth(t.lineWidth);
    f.glPointSize(t.pointSize);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, t.packAlignment);
    // After the texture uploads, which needed an alignment of 1.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, t.unpackAlignment);
    gl.glFogx(GL_FOG_MODE, static_cast<GLfixed>(t.fogMode));
    f.glFogf(GL_FOG_DENSITY, t.fogDensity);
    f.glFogf(GL_FOG_START, t.fogStart);
    f.glFogf(GL_FOG_END, t.fogEnd);
    f.glFogfv(GL_FOG_COLOR, t.fogColor.data());
    gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, t.hintPerspective);
    gl.glHint(GL_POINT_SMOOTH_HINT, t.hintPointSmooth);
    gl.glHint(GL_LINE_SMOOTH_HINT, t.hintLineSmooth);
    gl.glHint(GL_FOG_HINT, t.hintFog);

    // The selectors go last, since the matrix stacks and the loop over the units have moved all
    // three.
    gl.glMatrixMode(t.matrixMode);
    gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + t.activeUnit));
    gl.glClientActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + t.clientUnit));

    // Done before the errors are read, so the shadow holds the target even when this returns
    // false.
    GLShadowLayer::Process().Replace(t);
    if (const GLenum e = Drain(gl); e != GL_NO_ERROR) {
        *error = "Mesa refused some of the GL state put back (GL error " + Hex(e) + ")";
        return false;
    }
    return true;
}

bool RestoreGLState(const GLShadow& target, std::string* error) {
    // A copy, which still tells the old state once the process's shadow has been replaced.
    const GLShadow current = GLShadowLayer::Process().State();
    return RestoreGLState(target, current, error);
}

// Reads colour, then depth and stencil where the surface has them, rows from the bottom up as GL
// gives them. After a false from the last check, `image` has already been overwritten.
bool CaptureFramebuffer(FramebufferImage* image, std::string* error) {
    const Loaded* l = Ready(error);
    if (!l) return false;
    const DesktopOnSurface desktop(*l, error);
    if (!desktop.Ok()) return false;
    const GLInterfaceOps& gl = l->mesa->gl;
    const int w = desktop.Width(), h = desktop.Height();
    // Widened before multiplying, so the product is not computed in int. A 240x320 surface has
    // 76800 pixels: 307200 bytes of colour, 76800 depth values and 76800 stencil bytes.
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    *image = FramebufferImage{w, h, std::vector<uint8_t>(pixels * 4), {}, {}};
    // Matters for the stencil, with its one byte a pixel: at GL's default alignment of 4, rows 242
    // wide would be padded to 244 and run past the end of the vector. The setting is the desktop
    // context's, not the applet's.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image->color.data());
    // Without a depth buffer the vector stays empty, which RestoreFramebuffer takes as nothing to
    // put back; the stencil works the same way.
    if (desktop.HasDepth()) {
        image->depth.resize(pixels);
        gl.glReadPixels(0, 0, w, h, kDepthComponent, kUnsignedInt, image->depth.data());
    }
    if (desktop.HasStencil()) {
        image->stencil.resize(pixels);
        gl.glReadPixels(0, 0, w, h, kStencilIndex, GL_UNSIGNED_BYTE, image->stencil.data());
    }
    if (const GLenum e = Drain(gl); e != GL_NO_ERROR) {
        *error = "reading the surface gave GL error " + Hex(e);
        return false;
    }
    return true;
}

// The counterpart of CaptureFramebuffer: draws depth, stencil and colour in turn, with the writes
// of the other buffers held off where they would interfere. A buffer missing from either the
// surface or the picture is skipped.
bool RestoreFramebuffer(const FramebufferImage& image, std::string* error) {
    const Loaded* l = Ready(error);
    if (!l) return false;
    const DesktopOnSurface desktop(*l, error);
    if (!desktop.Ok()) return false;
    // The picture is drawn pixel for pixel, without scaling, so another size is refused before
    // anything is drawn.
    if (desktop.Width() != image.width || desktop.Height() != image.height) {
        char text[120];
        std::snprintf(text, sizeof text, "the surface is %dx%d, the picture to put back %dx%d", desktop.Width(),
                      desktop.Height(), image.width, image.height);
        *error = text;
        return false;
    }
    const GLInterfaceOps& gl = l->mesa->gl;
    const RestoreOps& f = l->ops;
    const int w = image.width, h = image.height;
    // Every fragment of the pictures lands as it is.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Dithering could alter colours on a surface of few bits per channel.
    gl.glDisable(GL_DITHER);
    // Places the raster position straight in window coordinates, past matrices and clipping.
    // glDrawPixels does not move it, so one call serves the three pictures.
    f.glWindowPos2i(0, 0);
    if (desktop.HasDepth() && !image.depth.empty()) {
        // Depth is written only with the test on; nothing else meanwhile.
        gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_ALWAYS);
        gl.glDepthMask(GL_TRUE);
        f.glDrawPixels(w, h, kDepthComponent, kUnsignedInt, image.depth.data());
        // Left on, the test would let the colour picture below write the raster position's depth
        // over the depth just restored.
        gl.glDisable(GL_DEPTH_TEST);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (desktop.HasStencil() && !image.stencil.empty()) {
        gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // Stencil pictures pass through the write mask, so its bits are all opened.
        gl.glStencilMask(~0u);
        f.glDrawPixels(w, h, kStencilIndex, GL_UNSIGNED_BYTE, image.stencil.data());
        // Opened again for the colour picture, and because the context is kept, with its state,
        // for later uses.
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    f.glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.color.data());
    if (const GLenum e = Drain(gl); e != GL_NO_ERROR) {
        *error = "writing the surface gave GL error " + Hex(e);
        return false;
    }
    return true;
}

}  // namespace hsim
