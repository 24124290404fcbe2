// The game on Mesa, its whole state put back: the applet's (heap, module
// data, objects, timers, time) and its GL (the shadow and the surface's
// pixels). Run 100 frames, take it, run 50, scramble GL, put it back, run
// the 50 again: each frame is the picture it was the first time.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/exit_status.h"
#include "gfx/graphics_factory.h"
#include "gfx/layers/gl_shadow.h"
#include "gfx/mesa/gl_restore.h"
#include "loop/simulator.h"
#include "objects/bitmap.h"
#include "loop/state_file.h"
#include "support/simulator/sim_fixture.h"

namespace hsim {
namespace {

using test::GreyBitmap;
using test::LogCapture;
using test::ScriptedFrontEnd;

// A hash of every frame's picture, by frame.
class HashingSink final : public FrameSink {
public:
    bool WantsFrame(uint64_t) override { return true; }
    void OnFrame(const Frame& frame) override {
        uint64_t h = 1469598103934665603ull;
        for (int y = 0; y < frame.image.height; ++y) {
            const uint8_t* row = frame.image.Pixel(0, y);
            for (int i = 0; i < frame.image.width * 3; ++i) h = (h ^ row[i]) * 1099511628211ull;
        }
        hashes[frame.index] = h;
    }
    std::map<uint64_t, uint64_t> hashes;
};

class GameGLRestoreTest : public ::testing::Test {
public:
    GameGLRestoreTest() {
        config.modulePath = TREASURE_SO;
        config.seed = 10;
        config.frames = 10000;
        // Steered across the stretch run twice, so the picture moves.
        for (auto [frame, code] : {std::pair<uint64_t, uint32_t>{90, PF_EVT_KEY_PRESS}, {120, PF_EVT_KEY_RELEASE},
                                   {125, PF_EVT_KEY_PRESS}, {140, PF_EVT_KEY_RELEASE}})
            config.script.steps.push_back({frame, false, {code, frame < 122 ? PF_KEY_LEFT : PF_KEY_UP, 0}, 0});
    }
    static void RunTo(Simulator& sim, uint64_t frame) {
        while (sim.FramesRun() < frame) ASSERT_TRUE(sim.Step());
    }
    RunConfig config;
    LogCapture log;
    VirtualClock clock;
    ScriptedFrontEnd frontEnd;
};

// The game sets its drawing state again every frame; what it made once (its
// textures) and what it leaves standing are scrambled here, as a context the
// state goes back into may have them.
void Scramble(Graphics& graphics) {
    GLInterface* gl = graphics.CreateGL();
    ASSERT_TRUE(gl);
    GLuint names[16];
    for (GLuint i = 0; i < 16; ++i) names[i] = i + 1;
    gl->ops->glDeleteTextures(16, names);
    gl->ops->glGenTextures(3, names);
    gl->ops->glBindTexture(GL_TEXTURE_2D, names[1]);
    gl->ops->glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->ops->glEnable(GL_FOG);
    gl->ops->glDisable(GL_DEPTH_TEST);
    gl->ops->glPushMatrix();
    gl->ops->glFrustumx(-65536, 65536, -65536, 65536, 65536, 10 * 65536);
    gl->ops->glClearColorx(65536, 0, 0, 65536);
    gl->ops->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(gl->ops->glGetError(), GLenum{GL_NO_ERROR});
    gl->ops->Release(gl);
}

// Run 100 frames, take the state, run 50, scramble, put the state back (as
// it is, or read back from its file form), and run the 50 again.
void ExpectTheSameFramesAgain(GameGLRestoreTest& t, bool throughTheFile) {
    GraphicsOptions options{240, 320, false};
    options.glShadow = true;
    std::string why;
    const std::unique_ptr<Graphics> graphics = CreateGraphics(options, &why, HandsetGL{});
    ASSERT_TRUE(graphics) << why;
    HashingSink first, again;
    graphics->SetFrameSink(&first);
    Simulator sim(t.config, t.clock, t.frontEnd, graphics.get(), GreyBitmap);
    ASSERT_TRUE(sim.Start());
    t.RunTo(sim, 100);
    std::optional<AppletState> state = sim.CaptureState(&why);
    ASSERT_TRUE(state) << why;
    ASSERT_TRUE(state->graphics);
    EXPECT_GT(state->graphics->Bytes(), 240u * 320 * 4);  // the surface's pixels are in it
    if (throughTheFile) {
        const std::vector<uint8_t> bytes = EncodeState(*state, {"", "240x320", 0});
        StateIdentity identity;
        state.emplace();
        ASSERT_TRUE(DecodeState(bytes, &*state, &identity, &why)) << why;
        EXPECT_FALSE(state->graphics);
        EXPECT_FALSE(state->graphicsFields.empty());
    }
    t.RunTo(sim, 150);
    Scramble(*graphics);
    ASSERT_TRUE(sim.RestoreState(*state, &why)) << why;
    graphics->SetFrameSink(&again);
    t.RunTo(sim, 150);
    graphics->SetFrameSink(nullptr);

    ASSERT_EQ(again.hashes.size(), 50u);
    int differing = 0;
    for (const auto& [frame, hash] : again.hashes) {
        EXPECT_EQ(hash, first.hashes[frame]) << "frame " << frame;
        differing += hash != first.hashes[frame];
    }
    EXPECT_EQ(differing, 0);
    // The frames move: the comparison means something.
    EXPECT_NE(first.hashes[101], first.hashes[150]);
    EXPECT_EQ(sim.Finish(), kExitOk);
}

TEST_F(GameGLRestoreTest, FramesAfterTheStateIsPutBackAreTheFramesOfTheFirstTime) {
    ExpectTheSameFramesAgain(*this, false);
}

TEST_F(GameGLRestoreTest, AndSoAfterTheStateWentThroughItsFileForm) { ExpectTheSameFramesAgain(*this, true); }

// The applet's heap holds its EGL handles: a state taken before a surface
// was made is refused once one is, with the reason, and the run goes on.
TEST_F(GameGLRestoreTest, AStateIsRefusedOnceTheAppletsEGLObjectsChanged) {
    GraphicsOptions options{240, 320, false};
    options.glShadow = true;
    std::string why;
    const std::unique_ptr<Graphics> graphics = CreateGraphics(options, &why, HandsetGL{});
    ASSERT_TRUE(graphics) << why;
    Simulator sim(config, clock, frontEnd, graphics.get(), GreyBitmap);
    ASSERT_TRUE(sim.Start());
    RunTo(sim, 10);
    // The objects to make the surface with come first: they are objects of
    // the state too.
    EGLInterface* egl = graphics->CreateEGL();
    ASSERT_TRUE(egl);
    Display* display = graphics->CreateDisplay();  // EGL's native display is the platform's
    const EGLDisplay dpy = egl->ops->eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
    EGLConfig cfg = nullptr;
    EGLint count = 0;
    ASSERT_TRUE(egl->ops->eglGetConfigs(dpy, &cfg, 1, &count));
    const std::optional<AppletState> state = sim.CaptureState(&why);
    ASSERT_TRUE(state) << why;
    const EGLint size[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
    const EGLSurface extra = egl->ops->eglCreatePbufferSurface(dpy, cfg, size);
    ASSERT_NE(extra, EGL_NO_SURFACE);
    // A pixel of the screen changed since: refused, the state changes nothing.
    Bitmap* screen = nullptr;
    ASSERT_EQ(display->ops->GetDeviceBitmap(display, &screen), 0);
    BitmapRow(screen, 100)[0] = 7;
    screen->ops->Release(screen);
    EXPECT_FALSE(sim.RestoreState(*state, &why));
    EXPECT_EQ(why, "the applet made or destroyed EGL displays, surfaces or contexts since the state was taken");
    EXPECT_EQ(sim.FramesRun(), 10u);
    EXPECT_EQ(BitmapRow(screen, 100)[0], 7);
    egl->ops->eglDestroySurface(dpy, extra);
    egl->ops->Release(egl);
    display->ops->Release(display);
    RunTo(sim, 12);
    EXPECT_EQ(sim.Finish(), kExitOk);
}

// The shadow only watches: the game draws the frames with it that it draws
// without it (the checks on top, as in every test run).
TEST_F(GameGLRestoreTest, TheShadowChangesNoFrame) {
    std::map<uint64_t, uint64_t> hashes[2];
    for (const bool shadow : {false, true}) {
        GraphicsOptions options{240, 320, false};
        options.glShadow = shadow;
        options.glCheck = true;
        std::string why;
        const std::unique_ptr<Graphics> graphics = CreateGraphics(options, &why, HandsetGL{});
        ASSERT_TRUE(graphics) << why;
        HashingSink sink;
        graphics->SetFrameSink(&sink);
        VirtualClock runClock;
        Simulator sim(config, runClock, frontEnd, graphics.get(), GreyBitmap);
        ASSERT_TRUE(sim.Start());
        RunTo(sim, 300);
        graphics->SetFrameSink(nullptr);
        EXPECT_EQ(sim.Finish(), kExitOk);
        hashes[shadow] = sink.hashes;
    }
    ASSERT_EQ(hashes[0].size(), 300u);
    EXPECT_TRUE(hashes[0] == hashes[1]);
}

}  // namespace
}  // namespace hsim
