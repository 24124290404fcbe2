// The display, GL and EGL objects on real Mesa (surfaceless, no window
// system), driven the way the applet's display bring-up and teardown drive
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "gfx/graphics_factory.h"
#include "gfx/mesa/mesa_library.h"
#include "objects/bitmap.h"
#include "objects/object.h"
#include "support/simulator/registry_probe.h"

namespace hsim {
namespace {

constexpr int kWidth = 240, kHeight = 320;

struct Rgb {
    int r, g, b;
};

// Keeps a copy of every frame it is handed.
class RecordingSink : public FrameSink {
public:
    std::function<bool(uint64_t)> wants = [](uint64_t) { return true; };
    std::function<bool(uint64_t)> wantsFrom = [](uint64_t) { return true; };
    std::vector<uint64_t> asked;
    struct Copy : RgbImage {
        uint64_t index;
        Rgb At(int x, int y) const {
            const uint8_t* p = View().Pixel(x, y);
            return {p[0], p[1], p[2]};
        }
    };
    std::vector<Copy> frames;

    bool WantsFrame(uint64_t index) override {
        asked.push_back(index);
        return wants(index);
    }
    bool WantsFramesFrom(uint64_t index) override { return wantsFrom(index); }
    void OnFrame(const Frame& frame) override {
        frames.push_back(Copy{RgbImage::CopyOf(frame.image), frame.index});
    }
};

// Display, GL and EGL objects in the registry.
int LiveGraphicsObjects() { return ObjectRegistry::Process().Count({ObjectKind::kDisplay, ObjectKind::kGL, ObjectKind::kEGL}); }

bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1; }

// What the applet holds after its bring-up.
struct AppletDisplay {
    Display* display = nullptr;
    GLInterface* gl = nullptr;
    EGLInterface* egl = nullptr;
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    const EGLInterfaceOps& E() const { return *egl->ops; }
    const GLInterfaceOps& G() const { return *gl->ops; }
};

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override { Make(GraphicsOptions{kWidth, kHeight, false}); }

    void Make(const GraphicsOptions& options, const HandsetGL& told = HandsetGL{}) {
        baseBitmaps_ = LiveBitmapsAndViews();
        baseObjects_ = LiveGraphicsObjects();
        graphics_.reset();
        std::string error;
        graphics_ = CreateGraphics(options, &error, told);
        ASSERT_TRUE(graphics_) << error;
        graphics_->SetFrameSink(&sink_);
    }

    // The applet's bring-up, step by step; `choose` picks the configuration
    // (the game's way, the first eglGetConfigs gives, by default).
    void BringUp(AppletDisplay* a, const std::function<EGLConfig(const AppletDisplay&)>& choose = nullptr) {
        a->display = graphics_->CreateDisplay();
        a->gl = graphics_->CreateGL();
        a->egl = graphics_->CreateEGL();
        ASSERT_TRUE(a->display && a->gl && a->egl);
        a->dpy = a->E().eglGetDisplay(a->display);
        ASSERT_NE(a->dpy, EGL_NO_DISPLAY);
        EGLint major = 0, minor = 0;
        ASSERT_TRUE(a->E().eglInitialize(a->dpy, &major, &minor));
        EXPECT_GE(major, 1);
        EGLint count = 1;
        ASSERT_TRUE(a->E().eglGetConfigs(a->dpy, &a->config, 1, &count));
        if (choose) a->config = choose(*a);
        ASSERT_TRUE(a->config);
        Bitmap* bitmap = nullptr;
        ASSERT_EQ(a->display->ops->GetDeviceBitmap(a->display, &bitmap), 0);
        void* view = nullptr;
        ASSERT_EQ(bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &view), 0);
        const EGLint attribs[5] = {EGL_NONE, EGL_NONE, EGL_NONE, EGL_NONE, EGL_NONE};
        a->surface = a->E().eglCreateWindowSurface(a->dpy, a->config, reinterpret_cast<EGLNativeWindowType>(view),
                                                   attribs);
        auto* dib = static_cast<DibView*>(view);
        dib->ops->Release(dib);
        bitmap->ops->Release(bitmap);
        ASSERT_NE(a->surface, EGL_NO_SURFACE);
        a->context = a->E().eglCreateContext(a->dpy, a->config, EGL_NO_CONTEXT, nullptr);
        ASSERT_NE(a->context, EGL_NO_CONTEXT);
        ASSERT_TRUE(a->E().eglMakeCurrent(a->dpy, a->surface, a->surface, a->context));
    }

    // The applet's teardown, step by step.
    void TearDown(AppletDisplay* a) {
        EXPECT_TRUE(a->E().eglMakeCurrent(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(a->E().eglDestroyContext(a->dpy, a->context));
        EXPECT_TRUE(a->E().eglDestroySurface(a->dpy, a->surface));
        EXPECT_TRUE(a->E().eglTerminate(a->dpy));
        a->egl->ops->Release(a->egl);
        a->gl->ops->Release(a->gl);
        a->display->ops->Release(a->display);
        *a = AppletDisplay{};
    }

    static void Text(const AppletDisplay& a, const char* ascii) {
        std::u16string text(ascii, ascii + std::strlen(ascii));
        ASSERT_EQ(a.display->ops->DrawText(a.display, PF_FONT_NORMAL, reinterpret_cast<const uint16_t*>(text.c_str()),
                                           -1, 5, 5, nullptr, 0),
                  0);
        a.display->ops->Update(a.display, 1);
    }

    Bitmap* Screen(const AppletDisplay& a) {
        Bitmap* bitmap = nullptr;
        a.display->ops->GetDeviceBitmap(a.display, &bitmap);
        bitmap->ops->Release(bitmap);  // the Graphics keeps it alive
        return bitmap;
    }

    RecordingSink sink_;
    std::unique_ptr<Graphics> graphics_;
    int baseBitmaps_ = 0;
    int baseObjects_ = 0;
};

TEST_F(GraphicsTest, FirstConfigurationIsTheOneTheGameNeeds) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    auto attribute = [&](EGLConfig config, EGLint name) {
        EGLint value = -1;
        EXPECT_TRUE(a.E().eglGetConfigAttrib(a.dpy, config, name, &value));
        return value;
    };
    // The handset's 8-8-8 with a depth buffer of 16 bits, for windows.
    EXPECT_EQ(attribute(a.config, EGL_RED_SIZE), 8);
    EXPECT_EQ(attribute(a.config, EGL_GREEN_SIZE), 8);
    EXPECT_EQ(attribute(a.config, EGL_BLUE_SIZE), 8);
    EXPECT_EQ(attribute(a.config, EGL_ALPHA_SIZE), 0);
    EXPECT_EQ(attribute(a.config, EGL_DEPTH_SIZE), 16);
    EXPECT_TRUE(attribute(a.config, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT);

    // The full list is the handset's two, not Mesa's: then 5-6-5.
    EGLint total = 0;
    ASSERT_TRUE(a.E().eglGetConfigs(a.dpy, nullptr, 0, &total));
    ASSERT_EQ(total, 2);
    EGLConfig all[2] = {};
    EGLint got = 0;
    ASSERT_TRUE(a.E().eglGetConfigs(a.dpy, all, total, &got));
    EXPECT_EQ(got, total);
    EXPECT_EQ(all[0], a.config);
    EXPECT_EQ(attribute(all[1], EGL_RED_SIZE), 5);
    EXPECT_EQ(attribute(all[1], EGL_GREEN_SIZE), 6);
    EXPECT_EQ(attribute(all[1], EGL_BLUE_SIZE), 5);
    EXPECT_EQ(attribute(all[1], EGL_DEPTH_SIZE), 16);

    // An application asking for a window surface finds both.
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};
    EGLConfig chosen[2] = {};
    EGLint chosenCount = 0;
    ASSERT_TRUE(a.E().eglChooseConfig(a.dpy, wanted, chosen, 2, &chosenCount));
    EXPECT_EQ(chosenCount, 2);
    TearDown(&a);
}

// What eglChooseConfig gives with no attributes at all is a configuration
// to draw with: each of the handset's makes a window surface and a context
// that draw.
TEST_F(GraphicsTest, AConfigurationChosenWithNoAttributesDraws) {
    for (const EGLint pick : {0, 1}) {
        SCOPED_TRACE(pick);
        sink_.frames.clear();
        AppletDisplay a;
        ASSERT_NO_FATAL_FAILURE(BringUp(&a, [pick](const AppletDisplay& d) {
            EGLConfig chosen[2] = {};
            EGLint count = 0;
            EXPECT_TRUE(d.E().eglChooseConfig(d.dpy, nullptr, chosen, 2, &count));
            EXPECT_EQ(count, 2);
            return chosen[pick];
        }));
        GLint red = -1;
        a.G().glGetIntegerv(GL_RED_BITS, &red);
        EXPECT_EQ(red, pick == 0 ? 5 : 8) << "EGL 1.0's order: the smaller buffer first";
        a.G().glClearColorx(0x10000, 0x8000, 0, 0x10000);  // (255, 128, 0)
        a.G().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
        ASSERT_EQ(sink_.frames.size(), 1u);
        EXPECT_TRUE(Near(sink_.frames[0].At(120, 160), Rgb{255, 128, 0}));
        EXPECT_EQ(a.G().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        TearDown(&a);
    }
}

// An extension the profile offers works through the entry eglGetProcAddress
// hands out.
TEST_F(GraphicsTest, TheDrawTextureExtensionDrawsWhenTheProfileOffersIt) {
    HandsetGL told;
    told.glExtensions = {"GL_OES_draw_texture"};
    Make(GraphicsOptions{kWidth, kHeight, false}, told);
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    using DrawTex = void (*)(GLint, GLint, GLint, GLint, GLint);
    const auto drawTex = reinterpret_cast<DrawTex>(a.E().eglGetProcAddress("glDrawTexiOES"));
    ASSERT_TRUE(drawTex);
    const GLInterfaceOps& gl = a.G();
    gl.glClearColorx(0, 0, 0x10000, 0x10000);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    static const GLubyte kGreen[2 * 2 * 3] = {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0};
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, kGreen);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glEnable(GL_TEXTURE_2D);
    drawTex(0, 0, 0, kWidth / 2, kHeight);  // the left half
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    ASSERT_EQ(sink_.frames.size(), 1u);
    EXPECT_TRUE(Near(sink_.frames[0].At(kWidth / 4, kHeight / 2), Rgb{0, 255, 0}));
    EXPECT_TRUE(Near(sink_.frames[0].At(kWidth * 3 / 4, kHeight / 2), Rgb{0, 0, 255}));
    gl.glDeleteTextures(1, &texture);
    TearDown(&a);
}

TEST_F(GraphicsTest, FrameIsTheGLImageWithItsTextOnTop) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    const GLInterfaceOps& gl = a.G();
    // Top half one colour, bottom half another: shows the rows come out
    // upright.
    gl.glClearColorx(0, 0x4000, 0x10000, 0x10000);  // (0, 64, 255)
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(0, 0, kWidth, kHeight / 2);  // GL's bottom half
    gl.glClearColorx(0x10000, 0x8000, 0, 0x10000);  // (255, 128, 0)
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDisable(GL_SCISSOR_TEST);
    Text(a, "Treasure: 0");
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));

    ASSERT_EQ(sink_.frames.size(), 1u);
    const auto& frame = sink_.frames[0];
    EXPECT_EQ(frame.index, 1u);
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    const Rgb top{0, 64, 255}, bottom{255, 128, 0};
    int textPixels = 0, bright = 0, dark = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = frame.At(x, y);
            const Rgb clear = y < kHeight / 2 ? top : bottom;
            const bool inTextBox = x < 140 && y < 30;
            if (!inTextBox) {
                ASSERT_TRUE(Near(p, clear)) << "at " << x << "," << y << ": " << p.r << " " << p.g << " " << p.b;
                continue;
            }
            if (Near(p, clear)) continue;
            if (x >= 5 && x <= 60 && y >= 5 && y <= 18) ++textPixels;
            if (p.r > 220 && p.g > 220 && p.b > 220) ++bright;
            if (p.r < 40 && p.g < 40 && p.b < 60) ++dark;
        }
    EXPECT_GT(textPixels, 60);
    EXPECT_GT(bright, 20);  // the letters
    EXPECT_GT(dark, 20);    // their outline
    EXPECT_TRUE(Near(frame.At(2, 2), top));  // left of and above the text

    // The device bitmap holds the same image.
    Bitmap* screen = Screen(a);
    for (int y = 0; y < kHeight; ++y)
        ASSERT_EQ(std::memcmp(BitmapRow(screen, y), frame.rgb.data() + static_cast<size_t>(y) * kWidth * 3, kWidth * 3),
                  0)
            << "row " << y;
    TearDown(&a);
}

TEST_F(GraphicsTest, TeardownReturnsEveryReferenceAndASecondBringUpWorks) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);
    // Ours, the Graphics', and the view the surface keeps (which holds one
    // on the bitmap) although the applet let its own go.
    EXPECT_EQ(ReferencesOf(screen), 2u);
    EXPECT_EQ(LiveBitmapsAndViews(), baseBitmaps_ + 2);
    TearDown(&a);
    EXPECT_EQ(LiveBitmapsAndViews(), baseBitmaps_ + 1);  // the screen alone
    EXPECT_EQ(LiveGraphicsObjects(), baseObjects_ + 1);  // the Graphics' display

    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    a.G().glClearColorx(0x10000, 0, 0, 0x10000);
    a.G().glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    ASSERT_EQ(sink_.frames.size(), 1u);
    EXPECT_TRUE(Near(sink_.frames[0].At(120, 160), Rgb{255, 0, 0}));
    TearDown(&a);
    graphics_.reset();
    EXPECT_EQ(LiveBitmapsAndViews(), baseBitmaps_);
    EXPECT_EQ(LiveGraphicsObjects(), baseObjects_);
}

TEST_F(GraphicsTest, OnlyTheSimulatorsDisplayIsANativeDisplay) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);
    for (void* native : {static_cast<void*>(nullptr), static_cast<void*>(a.gl), static_cast<void*>(screen)})
        EXPECT_EQ(a.E().eglGetDisplay(native), EGL_NO_DISPLAY) << native;
    TearDown(&a);
}

TEST_F(GraphicsTest, WindowMustBeAViewOfTheScreenThatHsimMade) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);
    Bitmap* other = CreateBitmap(kWidth, kHeight);
    void* otherView = nullptr;
    ASSERT_EQ(other->ops->QueryInterface(other, PF_IID_DIB, &otherView), 0);
    // A view of the screen let go before it is used.
    void* goneView = nullptr;
    ASSERT_EQ(screen->ops->QueryInterface(screen, PF_IID_DIB, &goneView), 0);
    static_cast<DibView*>(goneView)->ops->Release(static_cast<DibView*>(goneView));
    // A copy of a real view, every field right: not an object hsim made.
    void* realView = nullptr;
    ASSERT_EQ(screen->ops->QueryInterface(screen, PF_IID_DIB, &realView), 0);
    DibView forged = *static_cast<DibView*>(realView);
    static_cast<DibView*>(realView)->ops->Release(static_cast<DibView*>(realView));

    const struct {
        const char* what;
        const void* window;
    } cases[] = {
        {"null", nullptr},
        {"a view of another bitmap", otherView},
        {"a released view of the screen", goneView},
        {"a forged view", &forged},
        {"the screen bitmap itself", screen},
        {"a wild pointer", reinterpret_cast<const void*>(uintptr_t{0xdead0000beef})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(a.E().eglCreateWindowSurface(a.dpy, a.config, reinterpret_cast<EGLNativeWindowType>(c.window),
                                               nullptr),
                  EGL_NO_SURFACE);
        EXPECT_EQ(a.E().eglGetError(), EGL_BAD_NATIVE_WINDOW);
        EXPECT_EQ(a.E().eglGetError(), EGL_SUCCESS);  // reading the error clears it
    }
    auto* dib = static_cast<DibView*>(otherView);
    EXPECT_EQ(dib->ops->Release(dib), 0u);  // no reference was kept
    other->ops->Release(other);
    TearDown(&a);
}

TEST_F(GraphicsTest, TheSurfaceKeepsTheGeometryItWasMadeWith) {
    // An applet that rewrites its view after the surface is made (taller,
    // another pitch, elsewhere) changes nothing hsim reads or writes.
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);
    void* view = nullptr;
    ASSERT_EQ(screen->ops->QueryInterface(screen, PF_IID_DIB, &view), 0);
    auto* dib = static_cast<DibView*>(view);
    EXPECT_EQ(a.E().eglDestroySurface(a.dpy, a.surface), EGL_TRUE);
    a.surface = a.E().eglCreateWindowSurface(a.dpy, a.config, reinterpret_cast<EGLNativeWindowType>(dib), nullptr);
    ASSERT_NE(a.surface, EGL_NO_SURFACE);
    ASSERT_TRUE(a.E().eglMakeCurrent(a.dpy, a.surface, a.surface, a.context));
    uint8_t elsewhere[16] = {};
    dib->height = 32000;
    dib->width = 32000;
    dib->pitch = 32000;
    dib->pixels = elsewhere;
    a.G().glClearColorx(0x10000, 0, 0, 0x10000);
    a.G().glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    ASSERT_EQ(sink_.frames.size(), 1u);
    EXPECT_EQ(sink_.frames[0].width, kWidth);
    EXPECT_EQ(sink_.frames[0].height, kHeight);
    EXPECT_EQ(BitmapRow(screen, kHeight - 1)[0], 255) << "the frame went to the screen's own rows";
    EXPECT_EQ(elsewhere[0], 0);
    dib->ops->Release(dib);
    TearDown(&a);
}

TEST_F(GraphicsTest, AForeignNativeDisplayIsRefusedWithAnError) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    const void* wild = reinterpret_cast<const void*>(uintptr_t{0xdead0000beef});
    EXPECT_EQ(a.E().eglGetDisplay(const_cast<void*>(wild)), EGL_NO_DISPLAY);
    EXPECT_EQ(a.E().eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(a.E().eglGetDisplay(a.display), a.dpy);
    EXPECT_EQ(a.E().eglGetError(), EGL_SUCCESS);
    TearDown(&a);
}

TEST_F(GraphicsTest, FrameNobodyWantsIsNotReadBackAndItsTextIsDropped) {
    sink_.wants = [](uint64_t index) { return index != 1; };
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    // Taken before the swap: the applet's taking it after would read it back.
    Bitmap* screen = Screen(a);
    a.G().glClearColorx(0, 0x10000, 0, 0x10000);
    a.G().glClear(GL_COLOR_BUFFER_BIT);
    Text(a, "Treasure: 0");
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    EXPECT_TRUE(sink_.frames.empty());
    // Not read back: the screen is still as it was made.
    EXPECT_EQ(BitmapRow(screen, 160)[360], 0);
    EXPECT_EQ(BitmapRow(screen, 160)[361], 0);

    a.G().glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    EXPECT_EQ(sink_.asked, (std::vector<uint64_t>{1, 2}));
    ASSERT_EQ(sink_.frames.size(), 1u);
    EXPECT_EQ(sink_.frames[0].index, 2u);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 140; ++x)
            ASSERT_TRUE(Near(sink_.frames[0].At(x, y), Rgb{0, 255, 0})) << "last frame's text at " << x << "," << y;
    EXPECT_EQ(BitmapRow(screen, 160)[361], 255);
    TearDown(&a);
}

TEST_F(GraphicsTest, WithoutAWindowSurfaceUpdateShowsTheTextAtOnce) {
    Display* display = graphics_->CreateDisplay();
    const std::u16string text = u"Treasure: 7";
    ASSERT_EQ(display->ops->DrawText(display, PF_FONT_NORMAL, reinterpret_cast<const uint16_t*>(text.data()),
                                     static_cast<int32_t>(text.size()), 5, 5, nullptr, 0),
              0);
    Bitmap* bitmap = nullptr;
    ASSERT_EQ(display->ops->GetDeviceBitmap(display, &bitmap), 0);
    auto lit = [&] {
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 140 * 3; ++x) n += BitmapRow(bitmap, y)[x] != 0;
        return n;
    };
    EXPECT_EQ(lit(), 0);  // drawn, not yet shown
    display->ops->Update(display, 1);
    EXPECT_GT(lit(), 100);
    EXPECT_NE(display->ops->DrawText(display, PF_FONT_NORMAL, nullptr, -1, 0, 0, nullptr, 0), 0);
    bitmap->ops->Release(bitmap);
    display->ops->Release(display);
}

// In the loop, what one call into the applet presents is one picture, and a
// frame takes the last one presented by its end.
class PresentTest : public GraphicsTest {
protected:
    void Clear(const AppletDisplay& a, GLfixed r, GLfixed g, GLfixed b) {
        a.G().glClearColorx(r, g, b, 0x10000);
        a.G().glClear(GL_COLOR_BUFFER_BIT);
    }
    // Writes one colour over the whole device bitmap, as a 2D applet does.
    void Paint(const AppletDisplay& a, uint8_t r, uint8_t g, uint8_t b) {
        Bitmap* screen = Screen(a);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = BitmapRow(screen, y) + x * 3;
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
    }
    static int TextPixels(const RecordingSink::Copy& frame, Rgb background) {
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 140; ++x) n += !Near(frame.At(x, y), background);
        return n;
    }
};

TEST_F(PresentTest, UpdateAloneShowsTheDeviceBitmapWithTheTextWrittenIntoIt) {
    Display* display = graphics_->CreateDisplay();
    AppletDisplay a;
    a.display = display;
    graphics_->CallBegins(1);
    Paint(a, 0, 0, 96);
    Text(a, "frame 1");  // and Update
    EXPECT_TRUE(sink_.frames.empty()) << "a picture goes at the frame's end";
    EXPECT_TRUE(graphics_->CallEnds());
    ASSERT_TRUE(graphics_->Picture());
    graphics_->FrameEnds(1);
    ASSERT_EQ(sink_.frames.size(), 1u);
    EXPECT_EQ(sink_.frames[0].index, 1u);
    EXPECT_EQ(sink_.frames[0].At(120, 160).b, 96);
    EXPECT_GT(TextPixels(sink_.frames[0], Rgb{0, 0, 96}), 60);
    // The text is in the bitmap's own pixels.
    Bitmap* screen = Screen(a);
    for (int y = 0; y < kHeight; ++y)
        ASSERT_EQ(std::memcmp(BitmapRow(screen, y), sink_.frames[0].rgb.data() + static_cast<size_t>(y) * kWidth * 3,
                              kWidth * 3),
                  0);

    // A call that presents nothing (the bitmap written, no Update): the next
    // frame is the same picture.
    graphics_->CallBegins(2);
    Paint(a, 255, 0, 255);
    EXPECT_FALSE(graphics_->CallEnds());
    graphics_->FrameEnds(2);
    ASSERT_EQ(sink_.frames.size(), 2u);
    EXPECT_EQ(sink_.frames[1].index, 2u);
    EXPECT_EQ(sink_.frames[1].rgb, sink_.frames[0].rgb);
    display->ops->Release(display);
}

TEST_F(PresentTest, TheCallsLastPresentIsItsPictureWithTheCallsTextOnTop) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    // The game's order: text, Update, swap: the swap's image, the text on it.
    graphics_->CallBegins(1);
    Clear(a, 0, 0x10000, 0);
    Text(a, "Treasure: 0");
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    EXPECT_TRUE(graphics_->CallEnds());
    graphics_->FrameEnds(1);
    // Two swaps: the second, with the text drawn before the first.
    graphics_->CallBegins(2);
    Text(a, "Treasure: 1");
    Clear(a, 0x10000, 0, 0);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    Clear(a, 0, 0, 0x10000);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    EXPECT_TRUE(graphics_->CallEnds());
    graphics_->FrameEnds(2);
    // A swap, then the bitmap written over and Update: the bitmap.
    graphics_->CallBegins(3);
    Clear(a, 0x10000, 0x10000, 0);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    Paint(a, 10, 20, 30);
    a.display->ops->Update(a.display, 1);
    EXPECT_TRUE(graphics_->CallEnds());
    graphics_->FrameEnds(3);
    // A swap and drawing after it that is never swapped: the swap's image.
    graphics_->CallBegins(4);
    Clear(a, 0x10000, 0x10000, 0x10000);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    Clear(a, 0x10000, 0, 0x10000);
    EXPECT_TRUE(graphics_->CallEnds());
    graphics_->FrameEnds(4);

    ASSERT_EQ(sink_.frames.size(), 4u);
    EXPECT_TRUE(Near(sink_.frames[0].At(120, 160), Rgb{0, 255, 0}));
    EXPECT_GT(TextPixels(sink_.frames[0], Rgb{0, 255, 0}), 60);
    EXPECT_TRUE(Near(sink_.frames[1].At(120, 160), Rgb{0, 0, 255}));
    EXPECT_GT(TextPixels(sink_.frames[1], Rgb{0, 0, 255}), 60);
    EXPECT_TRUE(Near(sink_.frames[2].At(120, 160), Rgb{10, 20, 30}));
    EXPECT_EQ(TextPixels(sink_.frames[2], Rgb{10, 20, 30}), 0);
    EXPECT_TRUE(Near(sink_.frames[3].At(120, 160), Rgb{255, 255, 255}));
    TearDown(&a);
}

// The screen's centre pixel as stored, read by hsim (no applet call).
static Rgb Centre(Bitmap* screen) {
    const uint8_t* p = BitmapRow(screen, kHeight / 2) + kWidth / 2 * 3;
    return Rgb{p[0], p[1], p[2]};
}

// While the applet holds no view of the screen, a swap's read-back waits for
// the applet's next GL or EGL call, its taking the device bitmap, or the
// call's end: whichever comes first finds the swap's image in the bitmap,
// and drawing after the swap is not in it.
TEST_F(PresentTest, ASwapsReadBackWaitsUntilTheAppletCouldSeeIt) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);
    const struct {
        const char* next;
        std::function<void(const AppletDisplay&)> step;
    } cases[] = {
        {"a GL query", [](const AppletDisplay& d) { d.G().glGetError(); }},
        {"drawing", [this](const AppletDisplay& d) { Clear(d, 0x10000, 0, 0x10000); }},
        {"an EGL query", [](const AppletDisplay& d) { d.E().eglGetError(); }},
        {"another surface made current",
         [](const AppletDisplay& d) {
             EXPECT_TRUE(d.E().eglMakeCurrent(d.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
             EXPECT_TRUE(d.E().eglMakeCurrent(d.dpy, d.surface, d.surface, d.context));
         }},
        {"the device bitmap taken",
         [](const AppletDisplay& d) {
             Bitmap* bitmap = nullptr;
             ASSERT_EQ(d.display->ops->GetDeviceBitmap(d.display, &bitmap), 0);
             bitmap->ops->Release(bitmap);
         }},
        {"the call's end", nullptr},
    };
    uint64_t frame = 0;
    for (const auto& c : cases) {
        graphics_->CallBegins(++frame);
        Clear(a, 0, 0, 0);
        ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
        graphics_->CallEnds();
        graphics_->CallBegins(++frame);
        Clear(a, 0, 0x10000, 0);
        ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
        EXPECT_TRUE(Near(Centre(screen), Rgb{0, 0, 0})) << c.next << ": read back inside the swap";
        if (c.step) {
            c.step(a);
            EXPECT_TRUE(Near(Centre(screen), Rgb{0, 255, 0})) << c.next;
        }
        EXPECT_TRUE(graphics_->CallEnds());
        EXPECT_TRUE(Near(Centre(screen), Rgb{0, 255, 0})) << c.next;
        graphics_->FrameEnds(frame);
        ASSERT_FALSE(sink_.frames.empty());
        EXPECT_TRUE(Near(sink_.frames.back().At(120, 160), Rgb{0, 255, 0})) << c.next;
    }
    TearDown(&a);
}

// An applet holding a view can read the pixels at any moment: its swap
// reads back at once.
TEST_F(PresentTest, WithAViewOfTheScreenHeldTheSwapReadsBackAtOnce) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* bitmap = nullptr;
    ASSERT_EQ(a.display->ops->GetDeviceBitmap(a.display, &bitmap), 0);
    void* out = nullptr;
    ASSERT_EQ(bitmap->ops->QueryInterface(bitmap, PF_IID_DIB, &out), 0);
    auto* view = static_cast<DibView*>(out);
    bitmap->ops->Release(bitmap);  // the view alone keeps the pixels in reach
    graphics_->CallBegins(1);
    Clear(a, 0x10000, 0, 0);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    const uint8_t* p = view->pixels + (kHeight / 2) * view->pitch + kWidth / 2 * 3;
    EXPECT_TRUE(Near(Rgb{p[0], p[1], p[2]}, Rgb{255, 0, 0}));
    EXPECT_TRUE(graphics_->CallEnds());
    view->ops->Release(view);
    TearDown(&a);
}

// After a fault in the driver no further GL call is made: a read-back owed
// is dropped, and the call's picture with it.
TEST_F(PresentTest, AbandonedGraphicsDropAReadBackStillOwed) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);
    graphics_->CallBegins(1);
    Clear(a, 0x10000, 0, 0);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    graphics_->Abandon();
    EXPECT_TRUE(graphics_->CallEnds());
    EXPECT_FALSE(graphics_->Picture());
    EXPECT_TRUE(Near(Centre(screen), Rgb{0, 0, 0}));
    // Nothing is left armed: a later call reads nothing back.
    a.G().glGetError();
    EXPECT_TRUE(Near(Centre(screen), Rgb{0, 0, 0}));
}

TEST_F(PresentTest, APictureNoSinkMayWantIsNotReadBack) {
    sink_.wantsFrom = [](uint64_t) { return false; };
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);
    graphics_->CallBegins(1);
    Clear(a, 0, 0x10000, 0);
    Text(a, "Treasure: 0");
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    EXPECT_TRUE(graphics_->CallEnds());
    EXPECT_FALSE(graphics_->Picture());
    graphics_->FrameEnds(1);
    EXPECT_TRUE(sink_.frames.empty());
    // Not read back while the applet cannot see it: the screen is still as
    // it was made.
    EXPECT_EQ(BitmapRow(screen, 160)[361], 0);
    // The applet taking the device bitmap finds the swap in it, as a run
    // with outputs gives it, its text on it.
    graphics_->CallBegins(2);
    ASSERT_EQ(Screen(a), screen);
    EXPECT_TRUE(Near(Centre(screen), Rgb{0, 255, 0}));
    int text = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 140; ++x)
            text += BitmapRow(screen, y)[x * 3] > 128;
    EXPECT_GT(text, 20) << "the text's pixels in the device bitmap";
    EXPECT_FALSE(graphics_->CallEnds());
    TearDown(&a);
}

// With no sink: once the applet has taken the device bitmap after a swap,
// its later swaps are read back by the call's end, as they are for a sink;
// a new bring-up, after the last surface is gone, starts again from reading
// back only when the applet looks (the game's restart must not pay).
TEST_F(PresentTest, SwapsAreReadBackOnceTheAppletHasLookedAfterOneUntilItsSurfaceIsGone) {
    sink_.wantsFrom = [](uint64_t) { return false; };
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);  // taken before any swap: not a look at one
    struct Step {
        const char* what;
        GLfixed r, g, b;  // the colour swapped; none: the bitmap taken
        bool take;
        Rgb centre;  // the device bitmap's after the call
    };
    auto play = [&](const AppletDisplay& d, const std::vector<Step>& steps, uint64_t* frame) {
        for (const Step& step : steps) {
            graphics_->CallBegins(++*frame);
            if (step.take)
                Screen(d);
            else {
                Clear(d, step.r, step.g, step.b);
                ASSERT_TRUE(d.E().eglSwapBuffers(d.dpy, d.surface));
            }
            graphics_->CallEnds();
            EXPECT_TRUE(Near(Centre(screen), step.centre)) << step.what;
        }
    };
    uint64_t frame = 0;
    play(a,
         {{"a swap before any look", 0, 0x10000, 0, false, {0, 0, 0}},
          {"the look", 0, 0, 0, true, {0, 255, 0}},
          {"a swap after the look", 0x10000, 0, 0, false, {255, 0, 0}}},
         &frame);
    TearDown(&a);
    AppletDisplay b;
    ASSERT_NO_FATAL_FAILURE(BringUp(&b));
    play(b,
         {{"the new surface's first swap", 0, 0, 0x10000, false, {255, 0, 0}},
          {"its look", 0, 0, 0, true, {0, 0, 255}}},
         &frame);
    TearDown(&b);
}

// A run whose state is taken at its end keeps the screen: each swap's
// picture, its text on it, goes into the device bitmap as a shown one does,
// in a call or outside one, though no sink may want a frame and none is
// handed one.
TEST_F(PresentTest, AKeptScreenHoldsEveryPictureThoughNoSinkMayWantIt) {
    GraphicsOptions options{kWidth, kHeight, false};
    options.keepScreen = true;
    Make(options);
    sink_.wants = sink_.wantsFrom = [](uint64_t) { return false; };
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    Bitmap* screen = Screen(a);
    // The device bitmap, looked at as a frame is.
    auto shown = [screen] {
        const RgbView view{BitmapRow(screen, 0), BitmapWidth(screen), BitmapHeight(screen), -BitmapStride(screen)};
        return RecordingSink::Copy{RgbImage::CopyOf(view), 0};
    };
    graphics_->CallBegins(1);
    Clear(a, 0, 0x10000, 0);
    Text(a, "Treasure: 0");
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    EXPECT_TRUE(graphics_->CallEnds());
    graphics_->FrameEnds(1);
    EXPECT_TRUE(Near(Centre(screen), Rgb{0, 255, 0}));
    EXPECT_GT(TextPixels(shown(), Rgb{0, 255, 0}), 60);

    Clear(a, 0x10000, 0, 0);
    Text(a, "Treasure: 1");
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    EXPECT_TRUE(Near(Centre(screen), Rgb{255, 0, 0}));
    EXPECT_GT(TextPixels(shown(), Rgb{255, 0, 0}), 60);
    EXPECT_TRUE(sink_.frames.empty());
    TearDown(&a);
}

// The GL table holds hsim's entries, never Mesa's own, and eglGetProcAddress
// hands out the same ones.
TEST_F(GraphicsTest, GLTableIsHsimsOwnAndTheOneGetProcAddressHandsOut) {
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    const MesaLibrary* mesa = LoadMesaLibrary(nullptr);
    ASSERT_TRUE(mesa);
    const std::tuple<const char*, const void*, const void*> entries[] = {
        {"glClear", reinterpret_cast<const void*>(a.G().glClear), reinterpret_cast<const void*>(mesa->gl.glClear)},
        {"glDrawElements", reinterpret_cast<const void*>(a.G().glDrawElements),
         reinterpret_cast<const void*>(mesa->gl.glDrawElements)},
        {"glTexImage2D", reinterpret_cast<const void*>(a.G().glTexImage2D),
         reinterpret_cast<const void*>(mesa->gl.glTexImage2D)},
        {"glViewport", reinterpret_cast<const void*>(a.G().glViewport),
         reinterpret_cast<const void*>(mesa->gl.glViewport)},
    };
    for (const auto& [name, entry, mesas] : entries) {
        const void* handed = reinterpret_cast<const void*>(a.E().eglGetProcAddress(name));
        ASSERT_NE(handed, nullptr) << name;
        EXPECT_EQ(handed, entry) << name;
        EXPECT_NE(handed, mesas) << name;
    }
    TearDown(&a);
}

std::string Report(const Graphics& graphics) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    graphics.PrintGLStats(out);
    std::fclose(out);
    std::string report(text, size);
    std::free(text);
    return report;
}

// The figures of one row of the report: per frame, last frame, total.
struct Row {
    double perFrame = -1;
    unsigned long long last = 0, total = 0;
};
Row RowOf(const std::string& report, const std::string& name) {
    Row row;
    const size_t at = report.find("  " + name + " ");
    if (at != std::string::npos)
        std::sscanf(report.c_str() + at + name.size() + 2, "%lf %llu %llu", &row.perFrame, &row.last, &row.total);
    return row;
}

TEST_F(GraphicsTest, GLStatsCountCallsAndTrianglesPerFrame) {
    Make(GraphicsOptions{kWidth, kHeight, true});
    AppletDisplay a;
    ASSERT_NO_FATAL_FAILURE(BringUp(&a));
    const GLInterfaceOps& gl = a.G();
    // The counting entry is the one handed out, not Mesa's.
    EXPECT_EQ(reinterpret_cast<const void*>(gl.glClear),
              reinterpret_cast<const void*>(a.E().eglGetProcAddress("glClear")));
    EXPECT_NE(reinterpret_cast<const void*>(gl.glClear),
              reinterpret_cast<const void*>(LoadMesaLibrary(nullptr)->gl.glClear));
    static const GLfixed vertices[] = {0, 0, 0, 0x10000, 0, 0, 0, 0x10000, 0, 0x10000, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0};
    static const GLushort strip[] = {0, 1, 2, 3, 4};
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glVertexPointer(3, GL_FIXED, 0, vertices);
    // Frame 1: 2 + 2 triangles from arrays, 3 from a strip of elements.
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gl.glDrawElements(GL_TRIANGLE_STRIP, 5, GL_UNSIGNED_SHORT, strip);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    // Frame 2: a clear and lines, which are no triangles.
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDrawArrays(GL_LINES, 0, 6);
    ASSERT_TRUE(a.E().eglSwapBuffers(a.dpy, a.surface));
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // every call reached Mesa intact

    const std::string report = Report(*graphics_);
    EXPECT_NE(report.find("over 2 frames"), std::string::npos) << report;
    const Row clear = RowOf(report, "glClear");
    EXPECT_DOUBLE_EQ(clear.perFrame, 1.0) << report;
    EXPECT_EQ(clear.last, 1u);
    EXPECT_EQ(clear.total, 2u);
    const Row arrays = RowOf(report, "glDrawArrays");
    EXPECT_DOUBLE_EQ(arrays.perFrame, 1.5);
    EXPECT_EQ(arrays.total, 3u);
    EXPECT_EQ(RowOf(report, "glDrawElements").total, 1u);
    EXPECT_EQ(RowOf(report, "glGetError").total, 1u);
    EXPECT_EQ(report.find("glReadPixels"), std::string::npos);  // the simulator's own calls are not the applet's
    const Row triangles = RowOf(report, "triangles");
    EXPECT_DOUBLE_EQ(triangles.perFrame, 3.5);
    EXPECT_EQ(triangles.last, 0u);
    EXPECT_EQ(triangles.total, 7u);
    TearDown(&a);
}

TEST(GraphicsCreateTest, OnePerProcessAndSaneSize) {
    std::string error;
    EXPECT_FALSE(CreateGraphics(GraphicsOptions{0, 320, false}, &error));
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
    auto first = CreateGraphics(GraphicsOptions{}, &error);
    ASSERT_TRUE(first) << error;
    error.clear();
    EXPECT_FALSE(CreateGraphics(GraphicsOptions{}, &error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
}

}  // namespace
}  // namespace hsim
