/*
 * The binary interface between the applet module and the host platform.
 *
 * Everything that crosses between the module and a host is declared here and
 * nowhere else: the utility table handed to AEEMod_Load, the module and applet
 * objects, and the shell, display, bitmap, GL and EGL interface objects.
 *
 * Object model: an interface pointer points to an object whose first member
 * is a pointer to its table of operations. Every operation takes the object as
 * its first argument, except the GL and EGL function entries. Every table
 * starts with AddRef and Release (they return the new count; at zero the object
 * destroys itself). Results of type int32_t are 0 for success unless said
 * otherwise.
 *
 * This header is C-compatible. It uses the Khronos GL ES 1.x and EGL headers
 * for the GL and EGL types; EGL_NO_X11 keeps EGL's native types plain
 * pointers and integers on Unix.
 */
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>
#include <GLES/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t bool8;

/* ---- Identifiers -------------------------------------------------------- */

#define PF_CLASS_APPLET      0xA0000001u /* the applet class */
#define PF_CLASS_DISPLAY     0x01001001u /* display (shell create-instance) */
#define PF_CLASS_GL          0x01014BC3u /* GL interface (shell create-instance) */
#define PF_CLASS_EGL         0x01014BC4u /* EGL interface (shell create-instance) */
#define PF_RESTYPE_BITMAP    0x01001021u /* resource type of a bitmap */
#define PF_IID_DIB           0x01001045u /* device-independent view of a bitmap */
#define PF_FONT_NORMAL       0x8001      /* the normal font (draw text) */

/* ---- Events and keys ---------------------------------------------------- */

#define PF_EVT_START        0x000u
#define PF_EVT_STOP         0x001u
#define PF_EVT_SUSPEND      0x002u
#define PF_EVT_RESUME       0x003u
#define PF_EVT_ACK8         0x008u /* acknowledged, carries nothing */
#define PF_EVT_KEY_PRESS    0x101u
#define PF_EVT_KEY_RELEASE  0x102u

#define PF_KEY_FIRST        0xE020u /* lowest key code a host may deliver */
#define PF_KEY_LAST         0xE062u /* highest key code a host may deliver */
#define PF_KEY_UP           0xE031u
#define PF_KEY_DOWN         0xE032u
#define PF_KEY_LEFT         0xE033u
#define PF_KEY_RIGHT        0xE034u

/* ---- Forward declarations ----------------------------------------------- */

typedef struct Shell Shell;
typedef struct Display Display;
typedef struct Bitmap Bitmap;
typedef struct DibView DibView;
typedef struct Module Module;
typedef struct Applet Applet;
typedef struct GLInterface GLInterface;
typedef struct EGLInterface EGLInterface;

/* ---- Utility table (handed to AEEMod_Load; fields in this order) -------- */

typedef struct UtilityTable {
    /* A zero-filled block of `size` bytes, or null. */
    void *(*alloc)(uint32_t size);
    /* Records where `block` was allocated; returns `block`. */
    void *(*tag)(void *block, const char *file, int32_t line);
    /* Frees a block from alloc; null is ignored. */
    void (*free)(void *block);
    /* Prints one printf-style line. */
    void (*debugPrint)(const char *format, ...);
    /* UTF-16 printf: `size` counts units including the terminator; returns
       the units written without it; always terminated, never past `size`. */
    int32_t (*wideFormat)(uint16_t *buffer, int32_t size, const uint16_t *format, ...);
    /* Fills `count` random bytes. */
    void (*random)(uint8_t *buffer, int32_t count);
} UtilityTable;

/* ---- Module and applet -------------------------------------------------- */

typedef struct ModuleOps {
    uint32_t (*AddRef)(Module *self);
    uint32_t (*Release)(Module *self);
    /* Creates the applet of `classId`; 0 and a referenced applet, or non-zero. */
    int32_t (*CreateInstance)(Module *self, Shell *shell, uint32_t classId, Applet **out);
    /* Asks the module to drop what it can; may do nothing. */
    void (*FreeResources)(Module *self);
} ModuleOps;

struct Module {
    const ModuleOps *ops;
};

typedef struct AppletOps {
    uint32_t (*AddRef)(Applet *self);
    uint32_t (*Release)(Applet *self);
    /* Handles one event; true when handled. The applet reads the code as its
       low 16 bits and a key code as the low 16 bits of param1. */
    bool8 (*HandleEvent)(Applet *self, uint32_t code, uint32_t param1, uint32_t param2);
} AppletOps;

struct Applet {
    const AppletOps *ops;
};

/* The module's only entry point besides the GL and EGL functions. */
typedef int32_t (*AEEModLoadFn)(Shell *shell, const UtilityTable *util, Module **out);
#define PF_MODULE_ENTRY "AEEMod_Load"

/* ---- Shell -------------------------------------------------------------- */

/* The 64-byte device-information record. The caller sets `size` to 64; the
   shell writes the screen size and may fill the reserved bytes. */
typedef struct DeviceInfo {
    uint16_t width;          /* byte 0 */
    uint16_t height;         /* byte 2 */
    uint8_t reserved0[40];   /* bytes 4..43, the host's own */
    uint16_t size;           /* byte 44: 64 */
    uint8_t reserved1[18];   /* bytes 46..63, the host's own */
} DeviceInfo;

typedef void (*TimerCallback)(void *data);

typedef struct ShellOps {
    uint32_t (*AddRef)(Shell *self);
    uint32_t (*Release)(Shell *self);
    /* 0 and a referenced object in *out, or non-zero. */
    int32_t (*CreateInstance)(Shell *self, uint32_t classId, void **out);
    /* Fills the record; see DeviceInfo. */
    void (*GetDeviceInfo)(Shell *self, void *record);
    /* One-shot timer; a request with the same callback and data replaces a
       pending one. 0 on success. */
    int32_t (*SetTimer)(Shell *self, int32_t ms, TimerCallback callback, void *data);
    /* A referenced bitmap from the resource file, or null. */
    Bitmap *(*LoadResBitmap)(Shell *self, const char *resourceFile, uint16_t id, uint32_t type);
} ShellOps;

struct Shell {
    const ShellOps *ops;
};

/* ---- Display ------------------------------------------------------------ */

typedef struct Rect {
    int16_t x, y, width, height;
} Rect;

typedef struct DisplayOps {
    uint32_t (*AddRef)(Display *self);
    uint32_t (*Release)(Display *self);
    /* `length` -1 means up to the terminator; a null `background` draws no
       rectangle. 0 on success. */
    int32_t (*DrawText)(Display *self, int32_t font, const uint16_t *text, int32_t length,
                        int32_t x, int32_t y, const Rect *background, uint32_t flags);
    /* Shows what was drawn; the applet passes 1. */
    void (*Update)(Display *self, int32_t mode);
    /* 0 and the referenced bitmap that the screen shows. */
    int32_t (*GetDeviceBitmap)(Display *self, Bitmap **out);
} DisplayOps;

struct Display {
    const DisplayOps *ops;
};

/* ---- Bitmap and its device-independent view ----------------------------- */

typedef struct BitmapOps {
    uint32_t (*AddRef)(Bitmap *self);
    uint32_t (*Release)(Bitmap *self);
    int32_t (*QueryInterface)(Bitmap *self, uint32_t id, void **out);
} BitmapOps;

struct Bitmap {
    const BitmapOps *ops;
};

typedef struct DibViewOps {
    uint32_t (*AddRef)(DibView *self);
    uint32_t (*Release)(DibView *self);
    int32_t (*QueryInterface)(DibView *self, uint32_t id, void **out);
} DibViewOps;

/* The view holds a reference on its bitmap; the pixels live as long as
   either. */
struct DibView {
    const DibViewOps *ops;
    uint8_t *pixels;   /* first pixel of the top row as displayed */
    uint16_t width;    /* pixels */
    uint16_t height;   /* pixels */
    int16_t pitch;     /* bytes from one displayed row to the next; negative
                          where rows are stored bottom-up */
    uint8_t depth;     /* bits per pixel; 24: red, green, blue bytes */
};

/* ---- GL ES 1.0 Common-Lite and EGL 1.0 function lists -------------------- */

/*
 * X(result, name, (parameters), (arguments)) for each function, in table
 * order: ascending byte order of the names for GL (77), the standard order
 * for EGL (25). Every table, forwarder and wrapper is generated from these
 * lists, so they cannot drift apart.
 */
#define PF_GL_FUNCTIONS(X) \
    X(void, glActiveTexture, (GLenum texture), (texture)) \
    X(void, glAlphaFuncx, (GLenum func, GLfixed ref), (func, ref)) \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture)) \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
    X(void, glClear, (GLbitfield mask), (mask)) \
    X(void, glClearColorx, (GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha), (red, green, blue, alpha)) \
    X(void, glClearDepthx, (GLfixed depth), (depth)) \
    X(void, glClearStencil, (GLint s), (s)) \
    X(void, glClientActiveTexture, (GLenum texture), (texture)) \
    X(void, glColor4x, (GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha), (red, green, blue, alpha)) \
    X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha), (red, green, blue, alpha)) \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer), (size, type, stride, pointer)) \
    X(void, glCompressedTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize, const void *data), (target, level, internalformat, width, height, border, imageSize, data)) \
    X(void, glCompressedTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void *data), (target, level, xoffset, yoffset, width, height, format, imageSize, data)) \
    X(void, glCopyTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border), (target, level, internalformat, x, y, width, height, border)) \
    X(void, glCopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, x, y, width, height)) \
    X(void, glCullFace, (GLenum mode), (mode)) \
    X(void, glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures)) \
    X(void, glDepthFunc, (GLenum func), (func)) \
    X(void, glDepthMask, (GLboolean flag), (flag)) \
    X(void, glDepthRangex, (GLfixed n, GLfixed f), (n, f)) \
    X(void, glDisable, (GLenum cap), (cap)) \
    X(void, glDisableClientState, (GLenum array), (array)) \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void *indices), (mode, count, type, indices)) \
    X(void, glEnable, (GLenum cap), (cap)) \
    X(void, glEnableClientState, (GLenum array), (array)) \
    X(void, glFinish, (void), ()) \
    X(void, glFlush, (void), ()) \
    X(void, glFogx, (GLenum pname, GLfixed param), (pname, param)) \
    X(void, glFogxv, (GLenum pname, const GLfixed *param), (pname, param)) \
    X(void, glFrontFace, (GLenum mode), (mode)) \
    X(void, glFrustumx, (GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f), (l, r, b, t, n, f)) \
    X(void, glGenTextures, (GLsizei n, GLuint *textures), (n, textures)) \
    X(GLenum, glGetError, (void), ()) \
    X(void, glGetIntegerv, (GLenum pname, GLint *data), (pname, data)) \
    X(const GLubyte *, glGetString, (GLenum name), (name)) \
    X(void, glHint, (GLenum target, GLenum mode), (target, mode)) \
    X(void, glLightModelx, (GLenum pname, GLfixed param), (pname, param)) \
    X(void, glLightModelxv, (GLenum pname, const GLfixed *param), (pname, param)) \
    X(void, glLightx, (GLenum light, GLenum pname, GLfixed param), (light, pname, param)) \
    X(void, glLightxv, (GLenum light, GLenum pname, const GLfixed *params), (light, pname, params)) \
    X(void, glLineWidthx, (GLfixed width), (width)) \
    X(void, glLoadIdentity, (void), ()) \
    X(void, glLoadMatrixx, (const GLfixed *m), (m)) \
    X(void, glLogicOp, (GLenum opcode), (opcode)) \
    X(void, glMaterialx, (GLenum face, GLenum pname, GLfixed param), (face, pname, param)) \
    X(void, glMaterialxv, (GLenum face, GLenum pname, const GLfixed *param), (face, pname, param)) \
    X(void, glMatrixMode, (GLenum mode), (mode)) \
    X(void, glMultMatrixx, (const GLfixed *m), (m)) \
    X(void, glMultiTexCoord4x, (GLenum texture, GLfixed s, GLfixed t, GLfixed r, GLfixed q), (texture, s, t, r, q)) \
    X(void, glNormal3x, (GLfixed nx, GLfixed ny, GLfixed nz), (nx, ny, nz)) \
    X(void, glNormalPointer, (GLenum type, GLsizei stride, const void *pointer), (type, stride, pointer)) \
    X(void, glOrthox, (GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f), (l, r, b, t, n, f)) \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param)) \
    X(void, glPointSizex, (GLfixed size), (size)) \
    X(void, glPolygonOffsetx, (GLfixed factor, GLfixed units), (factor, units)) \
    X(void, glPopMatrix, (void), ()) \
    X(void, glPushMatrix, (void), ()) \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels), (x, y, width, height, format, type, pixels)) \
    X(void, glRotatex, (GLfixed angle, GLfixed x, GLfixed y, GLfixed z), (angle, x, y, z)) \
    X(void, glSampleCoveragex, (GLclampx value, GLboolean invert), (value, invert)) \
    X(void, glScalex, (GLfixed x, GLfixed y, GLfixed z), (x, y, z)) \
    X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
    X(void, glShadeModel, (GLenum mode), (mode)) \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask)) \
    X(void, glStencilMask, (GLuint mask), (mask)) \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass)) \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer), (size, type, stride, pointer)) \
    X(void, glTexEnvx, (GLenum target, GLenum pname, GLfixed param), (target, pname, param)) \
    X(void, glTexEnvxv, (GLenum target, GLenum pname, const GLfixed *params), (target, pname, params)) \
    X(void, glTexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
    X(void, glTexParameterx, (GLenum target, GLenum pname, GLfixed param), (target, pname, param)) \
    X(void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void *pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
    X(void, glTranslatex, (GLfixed x, GLfixed y, GLfixed z), (x, y, z)) \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer), (size, type, stride, pointer)) \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

#define PF_EGL_FUNCTIONS(X) \
    X(EGLint, eglGetError, (void), ()) \
    X(EGLDisplay, eglGetDisplay, (EGLNativeDisplayType display_id), (display_id)) \
    X(EGLBoolean, eglInitialize, (EGLDisplay dpy, EGLint *major, EGLint *minor), (dpy, major, minor)) \
    X(EGLBoolean, eglTerminate, (EGLDisplay dpy), (dpy)) \
    X(const char *, eglQueryString, (EGLDisplay dpy, EGLint name), (dpy, name)) \
    X(__eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char *procname), (procname)) \
    X(EGLBoolean, eglGetConfigs, (EGLDisplay dpy, EGLConfig *configs, EGLint config_size, EGLint *num_config), (dpy, configs, config_size, num_config)) \
    X(EGLBoolean, eglChooseConfig, (EGLDisplay dpy, const EGLint *attrib_list, EGLConfig *configs, EGLint config_size, EGLint *num_config), (dpy, attrib_list, configs, config_size, num_config)) \
    X(EGLBoolean, eglGetConfigAttrib, (EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint *value), (dpy, config, attribute, value)) \
    X(EGLSurface, eglCreateWindowSurface, (EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win, const EGLint *attrib_list), (dpy, config, win, attrib_list)) \
    X(EGLSurface, eglCreatePixmapSurface, (EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap, const EGLint *attrib_list), (dpy, config, pixmap, attrib_list)) \
    X(EGLSurface, eglCreatePbufferSurface, (EGLDisplay dpy, EGLConfig config, const EGLint *attrib_list), (dpy, config, attrib_list)) \
    X(EGLBoolean, eglDestroySurface, (EGLDisplay dpy, EGLSurface surface), (dpy, surface)) \
    X(EGLBoolean, eglQuerySurface, (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint *value), (dpy, surface, attribute, value)) \
    X(EGLContext, eglCreateContext, (EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint *attrib_list), (dpy, config, share_context, attrib_list)) \
    X(EGLBoolean, eglDestroyContext, (EGLDisplay dpy, EGLContext ctx), (dpy, ctx)) \
    X(EGLBoolean, eglMakeCurrent, (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx), (dpy, draw, read, ctx)) \
    X(EGLContext, eglGetCurrentContext, (void), ()) \
    X(EGLSurface, eglGetCurrentSurface, (EGLint readdraw), (readdraw)) \
    X(EGLDisplay, eglGetCurrentDisplay, (void), ()) \
    X(EGLBoolean, eglQueryContext, (EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint *value), (dpy, ctx, attribute, value)) \
    X(EGLBoolean, eglWaitGL, (void), ()) \
    X(EGLBoolean, eglWaitNative, (EGLint engine), (engine)) \
    X(EGLBoolean, eglSwapBuffers, (EGLDisplay dpy, EGLSurface surface), (dpy, surface)) \
    X(EGLBoolean, eglCopyBuffers, (EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target), (dpy, surface, target))

#define PF_GL_FUNCTION_COUNT 77
#define PF_EGL_FUNCTION_COUNT 25

/* Table entry types, e.g. PFN_PF_glClear. */
#define PF_DECLARE_FN_TYPE(ret, name, params, args) typedef ret (*PFN_PF_##name) params;
PF_GL_FUNCTIONS(PF_DECLARE_FN_TYPE)
PF_EGL_FUNCTIONS(PF_DECLARE_FN_TYPE)
#undef PF_DECLARE_FN_TYPE

#define PF_DECLARE_TABLE_ENTRY(ret, name, params, args) PFN_PF_##name name;

/* GL object: AddRef, Release, QueryInterface, then the 77 functions. */
typedef struct GLInterfaceOps {
    uint32_t (*AddRef)(GLInterface *self);
    uint32_t (*Release)(GLInterface *self);
    int32_t (*QueryInterface)(GLInterface *self, uint32_t id, void **out);
    PF_GL_FUNCTIONS(PF_DECLARE_TABLE_ENTRY)
} GLInterfaceOps;

struct GLInterface {
    const GLInterfaceOps *ops;
};

/* EGL object: AddRef, Release, QueryInterface, then the 25 functions.
   eglGetDisplay receives the Display object as its native display;
   eglCreateWindowSurface receives the DibView of the display's device bitmap
   as its native window, and the host keeps a reference on it for as long as
   the surface lives. */
typedef struct EGLInterfaceOps {
    uint32_t (*AddRef)(EGLInterface *self);
    uint32_t (*Release)(EGLInterface *self);
    int32_t (*QueryInterface)(EGLInterface *self, uint32_t id, void **out);
    PF_EGL_FUNCTIONS(PF_DECLARE_TABLE_ENTRY)
} EGLInterfaceOps;

struct EGLInterface {
    const EGLInterfaceOps *ops;
};

#undef PF_DECLARE_TABLE_ENTRY

/* ---- Layout pins --------------------------------------------------------- */

#ifdef __cplusplus
#define PF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define PF_SLOT(type, member) (offsetof(type, member) / sizeof(void (*)(void)))

PF_STATIC_ASSERT(sizeof(DeviceInfo) == 64, "device information is 64 bytes");
PF_STATIC_ASSERT(offsetof(DeviceInfo, width) == 0, "width at byte 0");
PF_STATIC_ASSERT(offsetof(DeviceInfo, height) == 2, "height at byte 2");
PF_STATIC_ASSERT(offsetof(DeviceInfo, size) == 44, "size field at byte 44");
PF_STATIC_ASSERT(sizeof(Rect) == 8, "Rect is four int16");

PF_STATIC_ASSERT(PF_SLOT(UtilityTable, alloc) == 0, "utility: alloc first");
PF_STATIC_ASSERT(PF_SLOT(UtilityTable, tag) == 1, "utility: tag second");
PF_STATIC_ASSERT(PF_SLOT(UtilityTable, free) == 2, "utility: free third");
PF_STATIC_ASSERT(PF_SLOT(UtilityTable, debugPrint) == 3, "utility: debugPrint fourth");
PF_STATIC_ASSERT(PF_SLOT(UtilityTable, wideFormat) == 4, "utility: wideFormat fifth");
PF_STATIC_ASSERT(PF_SLOT(UtilityTable, random) == 5, "utility: random sixth");
PF_STATIC_ASSERT(sizeof(UtilityTable) == 6 * sizeof(void (*)(void)), "utility: six entries");

PF_STATIC_ASSERT(PF_SLOT(ModuleOps, CreateInstance) == 2 && PF_SLOT(ModuleOps, FreeResources) == 3,
                 "module table order");
PF_STATIC_ASSERT(PF_SLOT(AppletOps, HandleEvent) == 2, "applet table order");
PF_STATIC_ASSERT(PF_SLOT(ShellOps, CreateInstance) == 2 && PF_SLOT(ShellOps, GetDeviceInfo) == 3 &&
                     PF_SLOT(ShellOps, SetTimer) == 4 && PF_SLOT(ShellOps, LoadResBitmap) == 5,
                 "shell table order");
PF_STATIC_ASSERT(PF_SLOT(DisplayOps, DrawText) == 2 && PF_SLOT(DisplayOps, Update) == 3 &&
                     PF_SLOT(DisplayOps, GetDeviceBitmap) == 4,
                 "display table order");
PF_STATIC_ASSERT(PF_SLOT(BitmapOps, QueryInterface) == 2, "bitmap table order");

PF_STATIC_ASSERT(offsetof(DibView, ops) == 0, "view: ops first");
PF_STATIC_ASSERT(offsetof(DibView, pixels) == sizeof(void *), "view: pixels after ops");
PF_STATIC_ASSERT(offsetof(DibView, width) == 2 * sizeof(void *), "view: width after pixels");
PF_STATIC_ASSERT(offsetof(DibView, height) == 2 * sizeof(void *) + 2, "view: height after width");
PF_STATIC_ASSERT(offsetof(DibView, pitch) == 2 * sizeof(void *) + 4, "view: pitch after height");
PF_STATIC_ASSERT(offsetof(DibView, depth) == 2 * sizeof(void *) + 6, "view: depth after pitch");

PF_STATIC_ASSERT(PF_SLOT(GLInterfaceOps, glActiveTexture) == 3, "GL: first function after base entries");
PF_STATIC_ASSERT(PF_SLOT(GLInterfaceOps, glMultMatrixx) + 1 == PF_SLOT(GLInterfaceOps, glMultiTexCoord4x),
                 "GL: byte order of names");
PF_STATIC_ASSERT(PF_SLOT(GLInterfaceOps, glViewport) == 3 + PF_GL_FUNCTION_COUNT - 1, "GL: 77 functions");
PF_STATIC_ASSERT(sizeof(GLInterfaceOps) == (3 + PF_GL_FUNCTION_COUNT) * sizeof(void (*)(void)),
                 "GL: table size");
PF_STATIC_ASSERT(PF_SLOT(EGLInterfaceOps, eglGetError) == 3, "EGL: first function after base entries");
PF_STATIC_ASSERT(PF_SLOT(EGLInterfaceOps, eglCreateWindowSurface) == 12, "EGL: standard order");
PF_STATIC_ASSERT(PF_SLOT(EGLInterfaceOps, eglCopyBuffers) == 3 + PF_EGL_FUNCTION_COUNT - 1,
                 "EGL: 25 functions");
PF_STATIC_ASSERT(sizeof(EGLInterfaceOps) == (3 + PF_EGL_FUNCTION_COUNT) * sizeof(void (*)(void)),
                 "EGL: table size");

#undef PF_SLOT

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_PLATFORM_H */
