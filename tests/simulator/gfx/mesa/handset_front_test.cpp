// The GL and EGL the applet is told of, over each backend (Mesa and the null
// one): the device profile's versions and strings, eglGetProcAddress handing
// out the platform's functions and the profile's extensions only, and the
// profile's configurations as EGL 1.0 lists, describes and chooses them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "gfx/graphics_factory.h"
#include "gfx/layers/handset_front.h"
#include "gfx/mesa/mesa_library.h"
#include "objects/bitmap.h"

namespace hsim {
namespace {

// The default handset of assets/devices.txt, as the profiles file gives it.
HandsetGL DefaultHandset() {
    // Only the renderer is set. The rest keeps HandsetGL's own defaults, and the tests below count
    // on them: version 1.0, no extensions, and two configurations, 888/16 then 565/16.
    HandsetGL told;
    told.glRenderer = "hsim 240x320";
    return told;
}

// A handset that says other things and offers extensions.
HandsetGL AcmeHandset() {
    // eglMajor is not set, so its default supplies the 1 in the 1.1 that eglInitialize is expected
    // to report.
    HandsetGL told;
    told.eglVendor = "Acme";
    told.eglVersion = "1.1 Acme EGL";
    told.eglMinor = 1;
    told.glVendor = "Acme Mobile";
    told.glVersion = "OpenGL ES-CM 1.1 Acme";
    told.glRenderer = "Acme 3D";
    told.glExtensions = {"GL_OES_draw_texture", "GL_OES_query_matrix"};
    // The fields are red, green, blue, alpha, depth and stencil bits. The position in the list
    // gives the ID: 8888/24/8 is 1, 565/16 is 2, 888/16 is 3. This is not the order
    // eglChooseConfig sorts into, so a reordering there shows up in the tests.
    told.configs = {{8, 8, 8, 8, 24, 8}, {5, 6, 5, 0, 16, 0}, {8, 8, 8, 0, 16, 0}};
    return told;
}

using Configs = std::vector<EGLint>;  // EGL_CONFIG_IDs, in the order given

// The log's lines while it lives, kept from standard error.
class LogLines {
public:
    // Quiet and capture are settings of the shared log, so two of these must not overlap: the end
    // of the inner one would switch off capture for the outer.
    LogLines() {
        Log::Get().SetQuiet(true);
        Log::Get().SetCapture(true);
    }
    // After an explicit Stop() this runs a second time, which only sets both switches off again.
    // It matters when a failed ASSERT leaves the test early.
    ~LogLines() { Stop(); }
    std::vector<std::string> Stop() {
        // The lines are taken into a vector of their own before capture is switched off, so the
        // result does not depend on what the log does with its buffer afterwards.
        std::vector<std::string> lines = Log::Get().Captured();
        Log::Get().SetCapture(false);
        Log::Get().SetQuiet(false);
        return lines;
    }
};

// The fixture holds one set of graphics at a time. Up() must come before E(), G() or Current(),
// and each further Up() drops what the former one made.
class HandsetFrontTest : public ::testing::TestWithParam<bool> {  // true: the null backend
protected:
    // gtest runs this after a test body that returned early on a failed ASSERT too, so the
    // interfaces are released then as well.
    void TearDown() override { Down(); }

    bool Null() const { return GetParam(); }

    // The graphics telling `told`, the applet's display initialized.
    void Up(const HandsetGL& told, bool glStats = false) {
        // Lets a test call Up() repeatedly, once for each handset, without leaking the former
        // interfaces.
        Down();
        GraphicsOptions options;
        options.nullGL = Null();
        options.glStats = glStats;
        std::string error;
        graphics_ = CreateGraphics(options, &error, told);
        // A failed ASSERT here returns from Up() alone, not from the test. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with null interfaces.
        ASSERT_TRUE(graphics_) << error;
        display_ = graphics_->CreateDisplay();
        gl_ = graphics_->CreateGL();
        egl_ = graphics_->CreateEGL();
        ASSERT_TRUE(display_ && gl_ && egl_);
        dpy_ = E().eglGetDisplay(display_);
        ASSERT_NE(dpy_, EGL_NO_DISPLAY);
        // Keeps the version exactly as the applet hears it, for the version test to compare with
        // the profile.
        ASSERT_TRUE(E().eglInitialize(dpy_, &major_, &minor_));
    }

    // A window surface and a context of `config`, current.
    void Current(EGLConfig config) {
        // The window handed to EGL is the DIB view of the display's device bitmap, reached in two
        // steps: the bitmap from the display, then its view by QueryInterface.
        Bitmap* screen = nullptr;
        ASSERT_EQ(display_->ops->GetDeviceBitmap(display_, &screen), 0);
        void* view = nullptr;
        ASSERT_EQ(screen->ops->QueryInterface(screen, PF_IID_DIB, &view), 0);
        surface_ = E().eglCreateWindowSurface(dpy_, config, reinterpret_cast<EGLNativeWindowType>(view), nullptr);
        // Both references taken above are given back as soon as the surface exists, and before the
        // check of the surface, so a failure there does not leak them. From here on the fixture
        // keeps only the EGL handles.
        static_cast<DibView*>(view)->ops->Release(static_cast<DibView*>(view));
        screen->ops->Release(screen);
        ASSERT_NE(surface_, EGL_NO_SURFACE);
        context_ = E().eglCreateContext(dpy_, config, EGL_NO_CONTEXT, nullptr);
        ASSERT_NE(context_, EGL_NO_CONTEXT);
        // The same surface serves for drawing and reading. The context was made with the same
        // configuration, which eglMakeCurrent insists on.
        ASSERT_TRUE(E().eglMakeCurrent(dpy_, surface_, surface_, context_));
    }

    void Down() {
        // Makes Down() harmless before the first Up() and when called twice, as happens when a
        // test calls it and TearDown() follows.
        if (!graphics_) return;
        // Up() can stop half way, so each interface is tested for null by itself.
        if (egl_) {
            // Nothing may be current when the handles are destroyed: EGL puts off the destruction
            // of a current context or surface until it is released.
            E().eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context_ != EGL_NO_CONTEXT) E().eglDestroyContext(dpy_, context_);
            if (surface_ != EGL_NO_SURFACE) E().eglDestroySurface(dpy_, surface_);
            E().eglTerminate(dpy_);
            egl_->ops->Release(egl_);
        }
        if (gl_) gl_->ops->Release(gl_);
        if (display_) display_->ops->Release(display_);
        egl_ = nullptr;
        gl_ = nullptr;
        display_ = nullptr;
        // The handles are cleared so that the next Down() does not destroy ones belonging to a
        // display already terminated.
        context_ = EGL_NO_CONTEXT;
        surface_ = EGL_NO_SURFACE;
        // The graphics go last, after the interfaces they created have been released.
        graphics_.reset();
    }

    // Reads the table through the interface at every call, so after another Up() it is the new
    // one. It dereferences egl_ unchecked and needs a successful Up().
    const EGLInterfaceOps& E() const { return *egl_->ops; }
    const GLInterfaceOps& G() const { return *gl_->ops; }

    EGLint Id(EGLConfig config) const {
        // IDs start at 1, so -1 coming back from a failed query matches no expected ID.
        EGLint id = -1;
        EXPECT_TRUE(E().eglGetConfigAttrib(dpy_, config, EGL_CONFIG_ID, &id));
        return id;
    }

    // eglChooseConfig's answer as configuration IDs.
    Configs Choose(const EGLint* attribs) {
        // Eight places are more than either profile fills (two and three configurations), so the
        // answer is not cut short and can be compared with the total below.
        EGLConfig configs[8] = {};
        // If the call fails and leaves the count alone, -1 makes the loop below run zero times.
        EGLint count = -1;
        EXPECT_TRUE(E().eglChooseConfig(dpy_, attribs, configs, 8, &count));
        EXPECT_EQ(E().eglGetError(), EGL_SUCCESS);
        Configs ids;
        for (EGLint i = 0; i < count; ++i) ids.push_back(Id(configs[i]));
        // Asked without an array: the number alone.
        EGLint total = -1;
        // The total must equal the number written above. A null array means "count only", unlike a
        // real array of size 0, which yields a count of 0.
        EXPECT_TRUE(E().eglChooseConfig(dpy_, attribs, nullptr, 0, &total));
        EXPECT_EQ(total, count);
        return ids;
    }

    std::string GLString(GLenum name) const {
        const auto* text = reinterpret_cast<const char*>(G().glGetString(name));
        return text ? text : "(null)";
    }

    std::unique_ptr<Graphics> graphics_;
    // Each of these three holds one reference from a Create call, given back in Down().
    Display* display_ = nullptr;
    GLInterface* gl_ = nullptr;
    EGLInterface* egl_ = nullptr;
    EGLDisplay dpy_ = EGL_NO_DISPLAY;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLint major_ = -1, minor_ = -1;
};

TEST_P(HandsetFrontTest, TheVersionsAndStringsAreTheProfiles) {
    const struct {
        const char* what;
        HandsetGL told;
        EGLint major, minor;
        const char *eglVendor, *eglVersion, *glVendor, *glRenderer, *glVersion, *glExtensions;
    } cases[] = {
        {"the default handset", DefaultHandset(), 1, 0, "hsim", "1.0 hsim", "hsim", "hsim 240x320", "OpenGL ES-CL 1.0",
         ""},
        {"a handset with extensions", AcmeHandset(), 1, 1, "Acme", "1.1 Acme EGL", "Acme Mobile", "Acme 3D",
         "OpenGL ES-CM 1.1 Acme", "GL_OES_draw_texture GL_OES_query_matrix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Up(c.told));
        EXPECT_EQ(major_, c.major);
        EXPECT_EQ(minor_, c.minor);
        EXPECT_STREQ(E().eglQueryString(dpy_, EGL_VENDOR), c.eglVendor);
        EXPECT_STREQ(E().eglQueryString(dpy_, EGL_VERSION), c.eglVersion);
        // Empty for both handsets: the extensions a profile lists are GL's and do not show up in
        // EGL's string.
        EXPECT_STREQ(E().eglQueryString(dpy_, EGL_EXTENSIONS), "");
        // EGL_CLIENT_APIS came with EGL 1.2.
        EXPECT_EQ(E().eglQueryString(dpy_, EGL_CLIENT_APIS), nullptr);
        // The first read returns the error and clears it, so the second one finds success.
        EXPECT_EQ(E().eglGetError(), EGL_BAD_PARAMETER);
        EXPECT_EQ(E().eglGetError(), EGL_SUCCESS);
        EGLConfig first = nullptr;
        EGLint count = 0;
        // Room for one configuration is enough: any of the profile's will do to make a context
        // current, without which glGetString has nothing to give.
        ASSERT_TRUE(E().eglGetConfigs(dpy_, &first, 1, &count));
        ASSERT_NO_FATAL_FAILURE(Current(first));
        EXPECT_EQ(GLString(GL_VENDOR), c.glVendor);
        EXPECT_EQ(GLString(GL_RENDERER), c.glRenderer);
        EXPECT_EQ(GLString(GL_VERSION), c.glVersion);
        // The names are joined by single spaces with none at the end, as the exact comparison
        // demands.
        EXPECT_EQ(GLString(GL_EXTENSIONS), c.glExtensions);
        EXPECT_EQ(G().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        Down();
    }
}

TEST_P(HandsetFrontTest, OnMesaTheDisplayIsStillChecked) {
    // The checks below expect EGL_BAD_DISPLAY, which the null backend does not report.
    if (Null()) GTEST_SKIP() << "the null EGL takes any display";
    ASSERT_NO_FATAL_FAILURE(Up(DefaultHandset()));
    EXPECT_EQ(E().eglQueryString(EGL_NO_DISPLAY, EGL_VENDOR), nullptr);
    EXPECT_EQ(E().eglGetError(), EGL_BAD_DISPLAY);
    EGLint count = 0;
    EXPECT_FALSE(E().eglGetConfigs(EGL_NO_DISPLAY, nullptr, 0, &count));
    EXPECT_EQ(E().eglGetError(), EGL_BAD_DISPLAY);
    EGLConfig config = nullptr;
    // The null attribute list is valid by itself, so the display is the only thing wrong with this
    // call.
    EXPECT_FALSE(E().eglChooseConfig(EGL_NO_DISPLAY, nullptr, &config, 1, &count));
    EXPECT_EQ(E().eglGetError(), EGL_BAD_DISPLAY);
    // Without a current context GL has no strings to give.
    EXPECT_EQ(G().glGetString(GL_VENDOR), nullptr);
}

TEST_P(HandsetFrontTest, GetProcAddressHandsOutThePlatformsAndTheProfilesExtensionsOnly) {
    // Both rounds use the same list of refused names. glDrawTexfOES is among them, so it stays
    // null even where GL_OES_draw_texture is listed. Names must match exactly: "glclear" and
    // "glClear " with its trailing space find nothing.
    for (const bool withExtensions : {false, true}) {
        SCOPED_TRACE(withExtensions ? "the profile lists extensions" : "the default profile");
        ASSERT_NO_FATAL_FAILURE(Up(withExtensions ? AcmeHandset() : DefaultHandset()));
        auto proc = [&](const char* name) { return reinterpret_cast<const void*>(E().eglGetProcAddress(name)); };
        // Every function of the platform's lists: the entry of the applet's
        // own table.
        std::vector<std::pair<const char*, const void*>> entries;
// The function lists call this macro once for each function. It pairs the name as text with the
// pointer in the applet's table; the other three arguments go unused. It is defined again below to
// read the EGL table.
#define HSIM_ENTRY(ret, name, params, args) entries.emplace_back(#name, reinterpret_cast<const void*>(G().name));
        PF_GL_FUNCTIONS(HSIM_ENTRY)
#undef HSIM_ENTRY
#define HSIM_ENTRY(ret, name, params, args) entries.emplace_back(#name, reinterpret_cast<const void*>(E().name));
        PF_EGL_FUNCTIONS(HSIM_ENTRY)
#undef HSIM_ENTRY
        ASSERT_EQ(entries.size(), static_cast<size_t>(PF_GL_FUNCTION_COUNT + PF_EGL_FUNCTION_COUNT));
        for (const auto& [name, entry] : entries) {
            // Checked apart from the equality: if the table's entry were null too, the two would
            // compare equal and a missing function would pass.
            EXPECT_NE(proc(name), nullptr) << name;
            EXPECT_EQ(proc(name), entry) << name;
        }
        if (!Null()) {
            // Never Mesa's own functions.
            const MesaLibrary* mesa = LoadMesaLibrary(nullptr);
            ASSERT_TRUE(mesa);
            // An applet given Mesa's own pointer would call past the handset's front, so the
            // looked-up address must differ from the library's.
            EXPECT_NE(proc("glClear"), reinterpret_cast<const void*>(mesa->gl.glClear));
            EXPECT_NE(proc("glGetString"), reinterpret_cast<const void*>(mesa->gl.glGetString));
            EXPECT_NE(proc("eglInitialize"), reinterpret_cast<const void*>(mesa->egl.eglInitialize));
            EXPECT_NE(proc("glDrawTexiOES"), reinterpret_cast<const void*>(mesa->extensions.glDrawTexiOES));
        }
        // The profile's extensions' functions, and only theirs.
        for (const char* name : {"glDrawTexiOES", "glDrawTexsOES", "glDrawTexxOES", "glDrawTexxvOES",
                                 "glQueryMatrixxOES"})
            EXPECT_EQ(proc(name) != nullptr, withExtensions) << name;
        // Everything else: Mesa has these, the handset not.
        for (const char* name :
             {"", "glFoo", "glClearColor", "glGenBuffers", "glDrawTexfOES", "glPointSizePointerOES",
              "glBindFramebufferOES", "eglBindAPI", "eglGetPlatformDisplayEXT", "eglCreateImageKHR", "glclear",
              "glClear ", "eglgetError"})
            EXPECT_EQ(proc(name), nullptr) << "'" << name << "'";
        EXPECT_EQ(E().eglGetProcAddress(nullptr), nullptr);
        Down();
    }
}

TEST_P(HandsetFrontTest, TheCallCountingTableIsTheOneHandedOut) {
    ASSERT_NO_FATAL_FAILURE(Up(DefaultHandset(), true));
    // With glStats on, G() is the counting table. Were the lookup to answer from another one,
    // calls made through looked-up pointers would go uncounted.
    EXPECT_EQ(reinterpret_cast<const void*>(E().eglGetProcAddress("glClear")),
              reinterpret_cast<const void*>(G().glClear));
    EXPECT_EQ(reinterpret_cast<const void*>(E().eglGetProcAddress("glDrawElements")),
              reinterpret_cast<const void*>(G().glDrawElements));
}

TEST_P(HandsetFrontTest, GetConfigsListsTheProfilesInItsOrder) {
    ASSERT_NO_FATAL_FAILURE(Up(AcmeHandset()));
    EGLint count = -1;
    // A null array asks for the number of configurations alone.
    ASSERT_TRUE(E().eglGetConfigs(dpy_, nullptr, 0, &count));
    EXPECT_EQ(count, 3);
    // Two places more than there are configurations: those past the third must stay null.
    EGLConfig configs[5] = {};
    ASSERT_TRUE(E().eglGetConfigs(dpy_, configs, 5, &count));
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Id(configs[i]), i + 1);
    EXPECT_EQ(configs[3], nullptr);
    EGLConfig one[2] = {};
    // With too little room the count is the number written, 1, and not the 3 that exist.
    ASSERT_TRUE(E().eglGetConfigs(dpy_, one, 1, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(one[0], configs[0]);
    EXPECT_EQ(one[1], nullptr);
    // A real array with size 0 is not the count-only question: it gets 0, where the null array
    // above got 3.
    ASSERT_TRUE(E().eglGetConfigs(dpy_, one, 0, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(E().eglGetConfigs(dpy_, one, 1, nullptr));
    EXPECT_EQ(E().eglGetError(), EGL_BAD_PARAMETER);
}

TEST_P(HandsetFrontTest, GetConfigAttribTellsEachEGL10AttributeOfTheProfilesConfigurations) {
    ASSERT_NO_FATAL_FAILURE(Up(DefaultHandset()));
    EGLConfig configs[2] = {};
    EGLint count = 0;
    ASSERT_TRUE(E().eglGetConfigs(dpy_, configs, 2, &count));
    ASSERT_EQ(count, 2);
    // The buffer size is the sum of the colour and alpha bits: 8+8+8+0 = 24 and 5+6+5+0 = 16.
    const struct {
        EGLint attribute;
        EGLint first, second;  // 888/16, 565/16
    } rows[] = {
        {EGL_BUFFER_SIZE, 24, 16},
        {EGL_RED_SIZE, 8, 5},
        {EGL_GREEN_SIZE, 8, 6},
        {EGL_BLUE_SIZE, 8, 5},
        {EGL_ALPHA_SIZE, 0, 0},
        {EGL_CONFIG_CAVEAT, EGL_NONE, EGL_NONE},
        {EGL_CONFIG_ID, 1, 2},
        {EGL_DEPTH_SIZE, 16, 16},
        {EGL_STENCIL_SIZE, 0, 0},
        {EGL_LEVEL, 0, 0},
        {EGL_MAX_PBUFFER_WIDTH, 4096, 4096},
        {EGL_MAX_PBUFFER_HEIGHT, 4096, 4096},
        {EGL_MAX_PBUFFER_PIXELS, 4096 * 4096, 4096 * 4096},
        {EGL_NATIVE_RENDERABLE, EGL_FALSE, EGL_FALSE},
        {EGL_NATIVE_VISUAL_ID, 0, 0},
        {EGL_NATIVE_VISUAL_TYPE, EGL_NONE, EGL_NONE},
        {EGL_SAMPLE_BUFFERS, 0, 0},
        {EGL_SAMPLES, 0, 0},
        {EGL_SURFACE_TYPE, EGL_WINDOW_BIT | EGL_PBUFFER_BIT, EGL_WINDOW_BIT | EGL_PBUFFER_BIT},
        {EGL_TRANSPARENT_TYPE, EGL_NONE, EGL_NONE},
    };
    for (const auto& row : rows) {
        EGLint value = -1;
        EXPECT_TRUE(E().eglGetConfigAttrib(dpy_, configs[0], row.attribute, &value)) << row.attribute;
        EXPECT_EQ(value, row.first) << std::hex << row.attribute;
        EXPECT_TRUE(E().eglGetConfigAttrib(dpy_, configs[1], row.attribute, &value)) << row.attribute;
        EXPECT_EQ(value, row.second) << std::hex << row.attribute;
    }
    // Capture starts after the valid queries, so the lines counted below come from the refused
    // attributes alone.
    LogLines log;
    // Attributes of later EGL versions are not there; a configuration the
    // applet was not given is none.
    EGLint value = -1;
    for (const EGLint later : {EGL_RENDERABLE_TYPE, EGL_COLOR_BUFFER_TYPE, EGL_BIND_TO_TEXTURE_RGB, EGL_CONFORMANT,
                               EGL_MIN_SWAP_INTERVAL, EGL_RENDERABLE_TYPE}) {
        EXPECT_FALSE(E().eglGetConfigAttrib(dpy_, configs[0], later, &value)) << later;
        EXPECT_EQ(E().eglGetError(), EGL_BAD_ATTRIBUTE) << later;
    }
    // Six queries give five lines, because EGL_RENDERABLE_TYPE is asked twice and logged once.
    // Both backends may run in one process and each expects five, so the record of what was logged
    // has to begin afresh with each Up().
    const std::vector<std::string> said = log.Stop();
    ASSERT_EQ(said.size(), 5u);  // once an attribute
    // 0x3040 is EGL_RENDERABLE_TYPE, the first attribute asked for above.
    EXPECT_NE(said[0].find("egl: eglGetConfigAttrib: attribute 0x3040 is not one of EGL 1.0's; EGL_BAD_ATTRIBUTE"),
              std::string::npos)
        << said[0];
    // ConfigHandle counts from 0: with two configurations, 2 is the first handle past the end. The
    // null and the arbitrary pointer must be refused by the same check, without being
    // dereferenced.
    for (const EGLConfig wrong : {static_cast<EGLConfig>(nullptr), HandsetFront::ConfigHandle(2),
                                  reinterpret_cast<EGLConfig>(uintptr_t{0xdead0000})}) {
        EXPECT_FALSE(E().eglGetConfigAttrib(dpy_, wrong, EGL_RED_SIZE, &value));
        EXPECT_EQ(E().eglGetError(), EGL_BAD_CONFIG);
    }
    // None of the refused calls above may write to the output, so the starting value is still
    // there.
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(E().eglGetConfigAttrib(dpy_, configs[0], EGL_RED_SIZE, nullptr));
    EXPECT_EQ(E().eglGetError(), EGL_BAD_PARAMETER);
}

TEST_P(HandsetFrontTest, ChooseConfigFollowsEGL10sDefaultsMatchingAndOrder) {
    // 888/16 is configuration 1, 565/16 configuration 2.
    const struct {
        const char* what;
        std::vector<EGLint> attribs;  // EGL_NONE added
        Configs chosen;
    } rows[] = {
        // The defaults: any colour (asked 0, so not counted in the order:
        // the smaller buffer first), a window.
        {"empty", {}, {2, 1}},
        {"a window", {EGL_SURFACE_TYPE, EGL_WINDOW_BIT}, {2, 1}},
        {"a pbuffer", {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT}, {2, 1}},
        {"a window and a pbuffer", {EGL_SURFACE_TYPE, EGL_WINDOW_BIT | EGL_PBUFFER_BIT}, {2, 1}},
        {"a pixmap", {EGL_SURFACE_TYPE, EGL_PIXMAP_BIT}, {}},
        {"any surface", {EGL_SURFACE_TYPE, EGL_DONT_CARE}, {2, 1}},
        // Sizes are minimums; more colour bits of those asked for go first.
        {"red 5", {EGL_RED_SIZE, 5}, {1, 2}},
        {"red 6", {EGL_RED_SIZE, 6}, {1}},
        {"red 9", {EGL_RED_SIZE, 9}, {}},
        {"5-6-5", {EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5}, {1, 2}},
        {"red 1 and a window", {EGL_RED_SIZE, 1, EGL_SURFACE_TYPE, EGL_WINDOW_BIT}, {1, 2}},
        {"red don't care", {EGL_RED_SIZE, EGL_DONT_CARE}, {2, 1}},
        {"red 0", {EGL_RED_SIZE, 0}, {2, 1}},
        {"alpha 1", {EGL_ALPHA_SIZE, 1}, {}},
        {"buffer 17", {EGL_BUFFER_SIZE, 17}, {1}},
        {"buffer 16", {EGL_BUFFER_SIZE, 16}, {2, 1}},
        {"depth 16", {EGL_DEPTH_SIZE, 16}, {2, 1}},
        {"depth 17", {EGL_DEPTH_SIZE, 17}, {}},
        {"stencil 1", {EGL_STENCIL_SIZE, 1}, {}},
        {"samples 1", {EGL_SAMPLES, 1}, {}},
        {"sample buffers 1", {EGL_SAMPLE_BUFFERS, 1}, {}},
        // Exact ones.
        {"no caveat", {EGL_CONFIG_CAVEAT, EGL_NONE}, {2, 1}},
        {"slow", {EGL_CONFIG_CAVEAT, EGL_SLOW_CONFIG}, {}},
        {"level 0", {EGL_LEVEL, 0}, {2, 1}},
        {"level 1", {EGL_LEVEL, 1}, {}},
        {"native renderable", {EGL_NATIVE_RENDERABLE, EGL_TRUE}, {}},
        {"transparent", {EGL_TRANSPARENT_TYPE, EGL_TRANSPARENT_RGB}, {}},
        // A configuration ID selects alone.
        {"id 1, red 9", {EGL_CONFIG_ID, 1, EGL_RED_SIZE, 9}, {1}},
        {"id 2", {EGL_CONFIG_ID, 2}, {2}},
        {"id 3", {EGL_CONFIG_ID, 3}, {}},
        // Ignored in the choice.
        {"max pbuffer", {EGL_MAX_PBUFFER_WIDTH, 99999, EGL_NATIVE_VISUAL_ID, 7}, {2, 1}},
    };
    ASSERT_NO_FATAL_FAILURE(Up(DefaultHandset()));
    EXPECT_EQ(Choose(nullptr), (Configs{2, 1})) << "a null list: the defaults";
    for (const auto& row : rows) {
        // The row is const, so the terminator goes onto a copy. An empty row becomes a list
        // holding EGL_NONE alone, which must act like the null list.
        std::vector<EGLint> attribs = row.attribs;
        attribs.push_back(EGL_NONE);
        EXPECT_EQ(Choose(attribs.data()), row.chosen) << row.what;
    }
    // As many as the array takes, the best first.
    const EGLint red[] = {EGL_RED_SIZE, 5, EGL_NONE};
    EGLConfig one[2] = {};
    EGLint count = -1;
    // Red 5 matches both in the order 1, 2. With one place the list is cut after sorting, so
    // configuration 1 is returned and the count is 1.
    ASSERT_TRUE(E().eglChooseConfig(dpy_, red, one, 1, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Id(one[0]), 1);
    EXPECT_EQ(one[1], nullptr);
    // Refused: an attribute of a later EGL, no count.
    LogLines log;
    const EGLint later[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
    EXPECT_FALSE(E().eglChooseConfig(dpy_, later, one, 1, &count));
    EXPECT_EQ(E().eglGetError(), EGL_BAD_ATTRIBUTE);
    const std::vector<std::string> said = log.Stop();
    // One refused call, one line. The same attribute logged in another test does not silence it
    // here.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("egl: eglChooseConfig: attribute 0x3040 is not one of EGL 1.0's; EGL_BAD_ATTRIBUTE"),
              std::string::npos)
        << said[0];
    EXPECT_FALSE(E().eglChooseConfig(dpy_, red, one, 1, nullptr));
    EXPECT_EQ(E().eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(E().eglGetError(), EGL_SUCCESS);
}

TEST_P(HandsetFrontTest, ChooseConfigOrdersMoreConfigurationsAsEGL10Says) {
    // 8888/24/8 is 1, 565/16 is 2, 888/16 is 3.
    const struct {
        const char* what;
        std::vector<EGLint> attribs;
        Configs chosen;
    } rows[] = {
        {"the defaults: smaller buffers first", {}, {2, 3, 1}},
        {"red 1: more red first, then the smaller buffer", {EGL_RED_SIZE, 1}, {3, 1, 2}},
        {"red and alpha: more of both first", {EGL_RED_SIZE, 1, EGL_ALPHA_SIZE, EGL_DONT_CARE}, {3, 1, 2}},
        {"alpha 1", {EGL_ALPHA_SIZE, 1}, {1}},
        {"depth 17", {EGL_DEPTH_SIZE, 17}, {1}},
        {"stencil 8", {EGL_STENCIL_SIZE, 8}, {1}},
        {"buffer 24", {EGL_BUFFER_SIZE, 24}, {3, 1}},
        {"red 8 and a window", {EGL_RED_SIZE, 8, EGL_SURFACE_TYPE, EGL_WINDOW_BIT}, {3, 1}},
    };
    ASSERT_NO_FATAL_FAILURE(Up(AcmeHandset()));
    for (const auto& row : rows) {
        std::vector<EGLint> attribs = row.attribs;
        attribs.push_back(EGL_NONE);
        EXPECT_EQ(Choose(attribs.data()), row.chosen) << row.what;
    }
}

TEST_P(HandsetFrontTest, SurfacesAndContextsKeepTheirConfigurationAndMustMatch) {
    ASSERT_NO_FATAL_FAILURE(Up(DefaultHandset()));
    EGLConfig configs[2] = {};  // 888/16, 565/16
    EGLint count = 0;
    ASSERT_TRUE(E().eglGetConfigs(dpy_, configs, 2, &count));
    // The second configuration is used, so an answer that simply named the first one would be
    // noticed.
    ASSERT_NO_FATAL_FAILURE(Current(configs[1]));
    EGLint id = -1;
    ASSERT_TRUE(E().eglQuerySurface(dpy_, surface_, EGL_CONFIG_ID, &id));
    EXPECT_EQ(id, 2);
    id = -1;
    ASSERT_TRUE(E().eglQueryContext(dpy_, context_, EGL_CONFIG_ID, &id));
    EXPECT_EQ(id, 2);
    // GL tells the buffers of the current surface's configuration.
    auto bits = [&](GLenum name) {
        // Stays -1 if GL leaves the value alone, which no expected bit count equals, not even the
        // zeros for alpha and stencil.
        GLint value = -1;
        G().glGetIntegerv(name, &value);
        return value;
    };
    EXPECT_EQ(bits(GL_RED_BITS), 5);
    EXPECT_EQ(bits(GL_GREEN_BITS), 6);
    EXPECT_EQ(bits(GL_BLUE_BITS), 5);
    EXPECT_EQ(bits(GL_ALPHA_BITS), 0);
    EXPECT_EQ(bits(GL_DEPTH_BITS), 16);
    EXPECT_EQ(bits(GL_STENCIL_BITS), 0);
    // A context of the 8-8-8 configuration does not go with a 5-6-5 surface,
    // though hsim draws both with one configuration underneath.
    const EGLContext other = E().eglCreateContext(dpy_, configs[0], EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(other, EGL_NO_CONTEXT);
    // The match goes by the handset's configuration, 1 against 2, so the front has to refuse this
    // itself: the one underneath is the same for both.
    EXPECT_FALSE(E().eglMakeCurrent(dpy_, surface_, surface_, other));
    EXPECT_EQ(E().eglGetError(), EGL_BAD_MATCH);
    // Down() knows only context_, so this extra context is destroyed here.
    EXPECT_TRUE(E().eglDestroyContext(dpy_, other));
    // No configuration has pixmaps; a configuration must be one of the handset's.
    EXPECT_EQ(E().eglCreatePixmapSurface(dpy_, configs[0], 0, nullptr), EGL_NO_SURFACE);
    // The missing pixmap support is reported, not the null pixmap handle passed in.
    EXPECT_EQ(E().eglGetError(), EGL_BAD_MATCH);
    EXPECT_EQ(E().eglCreateContext(dpy_, nullptr, EGL_NO_CONTEXT, nullptr), EGL_NO_CONTEXT);
    EXPECT_EQ(E().eglGetError(), EGL_BAD_CONFIG);
    const EGLint size[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
    // Handle 7 is well past the two configurations. The attribute list is valid, so the
    // configuration is the only cause of the error.
    EXPECT_EQ(E().eglCreatePbufferSurface(dpy_, HandsetFront::ConfigHandle(7), size), EGL_NO_SURFACE);
    EXPECT_EQ(E().eglGetError(), EGL_BAD_CONFIG);
    // A pbuffer of a handset's configuration is made.
    const EGLSurface pbuffer = E().eglCreatePbufferSurface(dpy_, configs[1], size);
    ASSERT_NE(pbuffer, EGL_NO_SURFACE);
    // Like the extra context, this surface is not one Down() would destroy.
    EXPECT_TRUE(E().eglDestroySurface(dpy_, pbuffer));
}

// Runs each test twice, once for each backend. The function turns the flag into the last part of
// the test's name, so a filter can pick "Mesa" or "Null"; gtest requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(Backends, HandsetFrontTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Null" : "Mesa"; });

}  // namespace
}  // namespace hsim
