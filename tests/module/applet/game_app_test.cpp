// The game application object: start-up, the frame's order and arithmetic,
// and shutdown, with the real game objects over the in-memory platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "applet/game_app.h"
#include "game/backdrop.h"
#include "game/player.h"
#include "game/pursuer.h"
#include "game/scenery.h"
#include "game/treasure.h"
#include "support/fake_platform.h"

namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint64_t>;

// Recorded arguments are 64-bit words, so a negative value such as -983040 must be sign-extended
// to compare equal.
uint64_t W(int64_t v) { return static_cast<uint64_t>(v); }

class Game : public ::testing::Test {
protected:
    void Build() { ASSERT_TRUE(game->Init(platform.shell(), platform.display())); }
    // This also runs after the test that shuts the game down itself, so Shutdown has to tolerate a
    // second call.
    void TearDown() override { game->Shutdown(); }
    fake::GLRecorder& gl() { return platform.recorder; }

    // Members are destroyed in reverse order, so the platform outlives the game that uses it.
    fake::Platform platform;
    std::unique_ptr<GameApp> game = std::make_unique<GameApp>();
};

// A missing name gives names.size(), beyond all real positions, so an expected earlier call that
// was not made fails the comparison.
size_t IndexOf(const Names& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST_F(Game, InitBuildsEverythingInItsOrder) {
    // The keys are set beforehand so that the zeros below prove that Init clears them.
    std::fill(std::begin(game->mKeys), std::end(game->mKeys), 1);
    // The two values differ, so a swap of the coordinates would be noticed.
    platform.randomBytes = {7, 11};
    Build();

    EXPECT_EQ(platform.lines.front(), " *** Width 240, Height 320");
    EXPECT_EQ(platform.Messages(), (Names{" *** Width 240, Height 320", " *** ES version 1.4"}));
    EXPECT_EQ(game->mDeviceInfo.size, 64);
    EXPECT_EQ(game->mShell, platform.shell());
    EXPECT_EQ(game->mDisplay, platform.display());
    for (uint8_t key : game->mKeys) EXPECT_EQ(key, 0);
    ASSERT_NE(game->mShared, nullptr);
    EXPECT_EQ(game->mShared->mShell, platform.shell());
    EXPECT_EQ(game->mShared->mModels, &game->mModels);
    EXPECT_EQ(game->mShared->mTrig, &game->mTrig);
    EXPECT_NE(game->mTrig.mSinTable, nullptr);
    EXPECT_EQ(game->mModels.mShell, platform.shell());
    EXPECT_NE(game->mPlayer, nullptr);
    EXPECT_NE(game->mPursuer, nullptr);
    EXPECT_NE(game->mBackdrop, nullptr);
    EXPECT_NE(game->mScenery, nullptr);
    ASSERT_NE(game->mTreasure, nullptr);
    // Positions are 16.16 fixed point: -983040 is -15.0 and -3866624 is -59.0.
    EXPECT_EQ(game->mCameraPos.x, -983040);
    EXPECT_EQ(game->mCameraPos.y, 0);
    EXPECT_EQ(game->mCameraPos.z, -3866624);
    EXPECT_EQ(game->mReady, 1);
    EXPECT_EQ(game->mRender.mLastTexture, -1);

    // Bring-up, then the render state, then the objects' texture loads.
    const Names names = gl().Names();
    // GL calls need a current context, so the state setup must come after eglMakeCurrent. The
    // textures follow once the client state is set.
    EXPECT_LT(IndexOf(names, "eglMakeCurrent"), IndexOf(names, "glEnable"));
    EXPECT_LT(IndexOf(names, "glEnableClientState"), IndexOf(names, "glGenTextures"));
    EXPECT_EQ(gl().Calls("glViewport")[0].args, (Words{0, 0, 240, 320}));
    // Player, Pursuer, Treasure load first, the water last.
    ASSERT_GE(platform.loadedIds.size(), 4u);
    EXPECT_EQ(std::vector<uint16_t>(platform.loadedIds.begin(), platform.loadedIds.begin() + 3),
              (std::vector<uint16_t>{5003, 5002, 5004}));
    EXPECT_EQ(platform.loadedIds.back(), 5001);
    // The Treasure took the first two random bytes (z, then x).
    EXPECT_EQ(game->mTreasure->mObject->mPosition.z, 7 << 16);
    EXPECT_EQ(game->mTreasure->mObject->mPosition.x, 11 << 16);
}

TEST_F(Game, AFrameDrawsInItsOrderAndEndsWithTextAndSwap) {
    Build();
    // 99 cannot be taken for a result: the later check for 0 passes only if the clear handler
    // really ran.
    size_t textsAtClear = 99, textsAtSwap = 0;
    int updatesAtSwap = 0;
    gl().On("glClear", [&](const fake::GLCall&) -> uint64_t {
        textsAtClear = platform.texts.size();
        return 0;
    });
    gl().On("eglSwapBuffers", [&](const fake::GLCall&) -> uint64_t {
        textsAtSwap = platform.texts.size();
        updatesAtSwap = platform.updates;
        return EGL_TRUE;
    });

    // The second pass shows that a frame leaves nothing behind that would change the next one's
    // order or camera.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        gl().Clear();
        platform.texts.clear();
        platform.updates = 0;
        game->RunFrame();

        const auto& calls = gl().calls();
        ASSERT_GE(calls.size(), 5u);
        EXPECT_EQ(calls[0].name, "glClear");
        // 16640 is 0x4100, the colour bit 0x4000 together with the depth bit 0x100.
        EXPECT_EQ(calls[0].args, (Words{16640}));
        EXPECT_EQ(calls[1].name, "glLoadIdentity");
        EXPECT_EQ(calls[2].name, "glTranslatex");
        EXPECT_EQ(calls[2].args, (Words{W(-983040), 0, W(-3866624)}));
        EXPECT_EQ(calls[3].name, "glRotatex");
        // 0x1A0000 is 26 degrees in 16.16. The axis is a raw 1, a tiny fixed-point number, which
        // works because GL normalises the axis.
        EXPECT_EQ(calls[3].args, (Words{0x1A0000, 1, 0, 0}));
        EXPECT_EQ(calls.back().name, "eglSwapBuffers");
        EXPECT_EQ(calls.back().args, (Words{0x1, 0x3}));
        // No text is drawn before the clear, and by the swap the text has been drawn and the
        // display updated once.
        EXPECT_EQ(textsAtClear, 0u);
        EXPECT_EQ(textsAtSwap, 1u);
        EXPECT_EQ(updatesAtSwap, 1);

        // Backdrop, Player and its mirror, Pursuer, Treasure, then the Scenery.
        std::vector<const void*> drawn;
        // Argument 3 of glDrawElements is the index pointer, which identifies the mesh being
        // drawn.
        for (const auto& call : gl().Calls("glDrawElements")) drawn.push_back(call.Ptr<const void>(3));
        const std::vector<const void*> expected = {
            game->mBackdrop->mObject->mMesh->mIndices, game->mPlayer->mObject->mMesh->mIndices,
            game->mPlayer->mObject->mMesh->mIndices,   game->mPursuer->mObject->mMesh->mIndices,
            game->mTreasure->mObject->mMesh->mIndices, game->mScenery->mShore[0].mMesh->mIndices};
        // More draws follow the first shore piece, so only the beginning of the list is compared.
        ASSERT_GT(drawn.size(), expected.size());
        EXPECT_EQ(std::vector<const void*>(drawn.begin(), drawn.begin() + expected.size()), expected);
    }
}

TEST_F(Game, TheCountIsDrawnTopLeftInTheNormalFont) {
    Build();
    game->RunFrame();
    ASSERT_EQ(platform.texts.size(), 1u);
    const fake::DrawnText& text = platform.texts[0];
    EXPECT_EQ(text.text, "Treasure: 0");
    EXPECT_EQ(text.font, 0x8001);
    EXPECT_EQ(text.length, -1);
    EXPECT_EQ(text.x, 5);
    EXPECT_EQ(text.y, 5);
    EXPECT_FALSE(text.background);
    EXPECT_EQ(text.flags, 0u);
    EXPECT_EQ(platform.updates, 1);

    // The count is written directly, to show that a six-digit number is neither cut nor padded.
    game->mTreasure->mCount = 123456;
    game->RunFrame();
    EXPECT_EQ(platform.texts.back().text, "Treasure: 123456");
}

// The flags combine with '|', so one number in a table row can describe several held keys.
enum : unsigned { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

struct KeyCase {
    GLfixed speed;
    unsigned held;
    GLfixed expected;
};

TEST_F(Game, HeldKeysChangeTheSpeedWithinItsBounds) {
    Build();
    // A step is 6553, about 0.1, and is skipped when it would pass 65535. From 58982 it lands
    // exactly on 65535, while 58983 stays put. With both keys at 62000, up is skipped and down
    // gives 55447.
    const KeyCase cases[] = {
        {58982, kUp, 65535},           {58983, kUp, 58983},           {65535, kUp, 65535},
        {62000, kUp | kDown, 55447},   {-58982, kDown, -65535},       {-58983, kDown, -58983},
        {0, kUp | kDown, 0},           {0, 0, 0},                     {100, kLeft | kRight, 100},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.speed);
        SCOPED_TRACE(c.held);
        // Keys stay down until they are released, so those of the previous row have to be cleared
        // first.
        for (uint32_t key : {PF_KEY_UP, PF_KEY_DOWN, PF_KEY_LEFT, PF_KEY_RIGHT}) game->SetKeyUp(key);
        if (c.held & kUp) game->SetKeyDown(PF_KEY_UP);
        if (c.held & kDown) game->SetKeyDown(PF_KEY_DOWN);
        if (c.held & kLeft) game->SetKeyDown(PF_KEY_LEFT);
        if (c.held & kRight) game->SetKeyDown(PF_KEY_RIGHT);
        game->mPlayer->mSpeed = c.speed;
        // ApplyKeys is called alone, so no movement or collision of a full frame can change the
        // speed.
        game->ApplyKeys();
        EXPECT_EQ(game->mPlayer->mSpeed, c.expected);
    }
}

struct TurnCase {
    GLfixed yaw;
    unsigned held;
    GLfixed expected;
};

TEST_F(Game, RightTurnsBeforeLeft) {
    Build();
    // Right then left: from 356 degrees back to 356, from -356 through a
    // restart at -361 to 0; the other order would give 0 and -356.
    const TurnCase cases[] = {
        {0, kRight, -327680},
        {0, kLeft, 327680},
        {356 << 16, kLeft | kRight, 356 << 16},
        {-(356 << 16), kLeft | kRight, 0},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.yaw);
        game->SetKeyUp(PF_KEY_LEFT);
        game->SetKeyUp(PF_KEY_RIGHT);
        if (c.held & kLeft) game->SetKeyDown(PF_KEY_LEFT);
        if (c.held & kRight) game->SetKeyDown(PF_KEY_RIGHT);
        game->mPlayer->mObject->mRotation.y = c.yaw;
        game->ApplyKeys();
        EXPECT_EQ(game->mPlayer->mObject->mRotation.y, c.expected);
    }
}

// A press and release between two frames leaves no trace, because the game reads the key bytes and
// does not queue events.
TEST_F(Game, AFrameSamplesTheKeysHeldWhenItStarts) {
    Build();
    game->SetKeyDown(PF_KEY_UP);
    game->SetKeyUp(PF_KEY_UP);
    game->RunFrame();
    EXPECT_EQ(game->mPlayer->mSpeed, 0);
    game->SetKeyDown(PF_KEY_UP);
    game->RunFrame();
    EXPECT_GT(game->mPlayer->mSpeed, 0);
}

TEST_F(Game, ThePursuerSpeedFollowsTheCount) {
    Build();
    // The speed is count * 65536 / 30, rounded down: 3 gives 6553.6 and so 6553. It has no ceiling
    // at 1.0, as 31 gives 67720.
    const std::pair<int32_t, GLfixed> cases[] = {{0, 0}, {1, 2184}, {3, 6553}, {30, 65536}, {31, 67720}};
    for (const auto& [count, speed] : cases) {
        SCOPED_TRACE(count);
        game->mTreasure->mCount = count;
        game->RunFrame();
        // An unchanged count shows that the frame picked up no treasure, so the speed belongs to
        // the number set above.
        EXPECT_EQ(game->mTreasure->mCount, count);
        EXPECT_EQ(game->mPursuer->mSpeed, speed);
    }
}

// The matrices GL would hold, replayed from the recorded calls in double
// precision: what the fixed-point stack computes, give or take rounding.
class MatrixReplay {
public:
    using Matrix = std::array<double, 16>;  // column-major, as GL keeps it

    // Every draw's clip-space transform (projection times modelview) and
    // the vertex array it read.
    struct Draw {
        Matrix clip;
        // This points into the mesh and is not owned. Tests compare it to find the draws of one
        // object.
        const Vec3* vertices;
    };

    // Calls must be passed in recorded order, beginning with the start-up, because the mode, the
    // stacks and the vertex pointer carry over from one call to the next.
    void Apply(const fake::GLCall& call) {
        if (call.name == "glMatrixMode") mode_ = call.Int(0);
        if (call.name == "glLoadIdentity") Top() = Identity();
        // Matrices are taken in the order Loaded stored them, one for each call. at() throws if a
        // load was replayed without its copy having been kept.
        if (call.name == "glLoadMatrixx") Top() = loaded_.at(loadCount_++);
        if (call.name == "glPushMatrix") Stack().push_back(Top());
        if (call.name == "glPopMatrix") Stack().pop_back();
        if (call.name == "glTranslatex") {
            Matrix t = Identity();
            // In column-major order the translation sits in elements 12 to 14.
            for (int i = 0; i < 3; ++i) t[12 + i] = X(call, i);
            // The new matrix goes on the right, as in GL, so the transform issued last is applied
            // to the vertices first.
            Top() = Multiply(Top(), t);
        }
        if (call.name == "glScalex") {
            Matrix t = Identity();
            // Elements 0, 5 and 10 form the diagonal.
            for (int i = 0; i < 3; ++i) t[5 * i] = X(call, i);
            Top() = Multiply(Top(), t);
        }
        if (call.name == "glRotatex")
            Top() = Multiply(Top(), Rotation(X(call, 0), X(call, 1), X(call, 2), X(call, 3)));
        if (call.name == "glVertexPointer") vertices_ = call.Ptr<const Vec3>(3);
        if (call.name == "glDrawElements")
            draws.push_back(Draw{Multiply(projection_.back(), modelview_.back()), vertices_});
    }
    // glLoadMatrixx is handed a pointer the caller may reuse: keep a copy.
    void Loaded(const GLfixed* m) {
        // Dividing by 65536 turns 16.16 values into doubles: 158217 becomes about 2.414.
        Matrix copy{};
        for (int i = 0; i < 16; ++i) copy[i] = m[i] / 65536.0;
        loaded_.push_back(copy);
    }
    const Matrix& Projection() const { return projection_.back(); }

    std::vector<Draw> draws;

private:
    static Matrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
    static double X(const fake::GLCall& call, size_t i) { return static_cast<double>(call.Int(i)) / 65536.0; }
    static Matrix Multiply(const Matrix& a, const Matrix& b) {
        Matrix out{};
        // Element (row, col) lies at col * 4 + row, so this is the product a times b, with b
        // acting first on a vector.
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 4; ++k) out[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
        return out;
    }
    static Matrix Rotation(double degrees, double x, double y, double z) {
        // The length is divided out as GL does, so a raw axis of (1, 0, 0) gives the same turn as
        // (65536, 0, 0). The axis must not be zero.
        const double length = std::sqrt(x * x + y * y + z * z);
        x /= length, y /= length, z /= length;
        const double a = degrees * 3.14159265358979323846 / 180.0;
        const double c = std::cos(a), s = std::sin(a), t = 1 - c;
        // The values are written column by column, so each row of text here is one column of the
        // matrix.
        return {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                0,                 0,                 0,                 1};
    }
    std::vector<Matrix>& Stack() {
        // A mode other than projection or texture selects the modelview stack, which is also GL's
        // initial mode.
        return mode_ == GL_PROJECTION ? projection_ : mode_ == GL_TEXTURE ? texture_ : modelview_;
    }
    Matrix& Top() { return Stack().back(); }

    int64_t mode_ = GL_MODELVIEW;
    // Each stack begins with one identity matrix, so Top() is valid before the first load.
    std::vector<Matrix> modelview_{Identity()}, projection_{Identity()}, texture_{Identity()};
    std::vector<Matrix> loaded_;
    size_t loadCount_ = 0;
    const Vec3* vertices_ = nullptr;
};

// True when every corner of the box around `count` vertices lies beyond the
// same plane of the view volume, so nothing of the draw can be seen.
bool OutsideTheView(const MatrixReplay::Matrix& clip, const Vec3* vertices, int count) {
    // The bounds start inverted, so the first vertex sets both the low and the high value.
    double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < count; ++i) {
        const GLfixed v[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], v[a] / 65536.0);
            high[a] = std::max(high[a], v[a] / 65536.0);
        }
    }
    int beyond[6] = {};  // corners past -x, +x, -y, +y, -z, +z
    // The three low bits of the number choose low or high for x, y and z: corner 5 is high x, low
    // y, high z.
    for (int corner = 0; corner < 8; ++corner) {
        const double p[4] = {corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1],
                             corner & 4 ? high[2] : low[2], 1};
        double q[4] = {};
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) q[row] += clip[k * 4 + row] * p[k];
        // A visible point has each coordinate between -w and w. Comparing with w instead of
        // dividing by it also works for points behind the camera, where w is not positive.
        for (int a = 0; a < 3; ++a) {
            beyond[2 * a] += q[a] < -q[3];
            beyond[2 * a + 1] += q[a] > q[3];
        }
    }
    // All eight corners must lie past one and the same plane. The test is one-sided: a false
    // result can still belong to a box that is out of sight past an edge.
    return std::find(std::begin(beyond), std::end(beyond), 8) != std::end(beyond);
}

TEST_F(Game, ACraftCaughtAtTheFarEdgeSinksOutOfTheView) {
    MatrixReplay replay;
    // The handler must be in place before Build, because the projection is loaded during start-up
    // and its values have to be copied at the time of the call.
    gl().On("glLoadMatrixx", [&replay](const fake::GLCall& call) -> uint64_t {
        replay.Loaded(call.Ptr<const GLfixed>(0));
        return 0;
    });
    Build();
    for (const auto& call : gl().calls()) replay.Apply(call);
    // 158217 / 65536 is about 2.4142, the cotangent of 22.5 degrees, so the vertical field of view
    // is 45 degrees.
    ASSERT_EQ(replay.Projection()[5], 158217 / 65536.0);

    // Frames after the catch, and whether the craft may still be seen.
    const std::pair<int, bool> cases[] = {{1, false}, {600, true}};
    for (const auto& [frames, hidden] : cases) {
        SCOPED_TRACE(frames);
        // Both rows use the same game, so what the previous catch left behind is undone first.
        game->mPlayer->mSunk = 0;
        game->mPlayer->mSpeed = 0;
        // Player and pursuer are put on the same spot, so the next frame registers the catch.
        game->mPlayer->mObject->mPosition = Vec3{15 << 16, 0, 0};
        game->mPursuer->mObject->mPosition = Vec3{15 << 16, 0, 0};
        game->RunFrame();
        ASSERT_EQ(game->mPlayer->mSunk, 1);
        // The catching frame does not lower the craft. With the remaining frames - 1 here and the
        // one measured below, it has sunk exactly `frames` steps of 6553. After 600 that is about
        // 60 units.
        for (int i = 1; i < frames; ++i) game->RunFrame();
        // Only the last frame is examined. Earlier ones are dropped without being replayed, which
        // works as long as frames load no matrices of their own and pop what they push.
        gl().Clear();
        replay.draws.clear();
        game->RunFrame();
        EXPECT_EQ(game->mPlayer->mObject->mPosition.y, -6553 * frames);
        EXPECT_EQ(game->mPlayer->mObject->mPosition.x, 15 << 16);
        EXPECT_EQ(game->mPlayer->mObject->mPosition.z, 0);

        for (const auto& call : gl().calls()) replay.Apply(call);
        const Mesh* mesh = game->mPlayer->mObject->mMesh;
        std::vector<const MatrixReplay::Draw*> craft;
        // The craft and its mirror share a mesh, so both draws have the same vertex pointer and
        // are told apart by their order.
        for (const auto& draw : replay.draws)
            if (draw.vertices == mesh->mVertices) craft.push_back(&draw);
        ASSERT_EQ(craft.size(), 2u);  // the craft, then its mirror copy
        EXPECT_EQ(OutsideTheView(craft[0]->clip, mesh->mVertices, mesh->mVertexCount), hidden) << "the craft";
        EXPECT_EQ(OutsideTheView(craft[1]->clip, mesh->mVertices, mesh->mVertexCount), hidden) << "its mirror copy";
    }
}

struct BringUpFailure {
    const char* name;
    // This sets up the failure on a fresh platform before the game is started.
    std::function<void(fake::Platform&)> arrange;
};

TEST(GameIdle, AFailedBringUpLeavesFramesAndShutdownWithoutGLCalls) {
    const BringUpFailure cases[] = {
        {"no GL", [](fake::Platform& p) { p.failCreateGL = true; }},
        {"eglInitialize", [](fake::Platform& p) { p.recorder.Return("eglInitialize", EGL_FALSE); }},
        {"eglMakeCurrent", [](fake::Platform& p) { p.recorder.Return("eglMakeCurrent", EGL_FALSE); }},
    };
    for (const BringUpFailure& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Platform platform;
        c.arrange(platform);
        auto game = std::make_unique<GameApp>();
        // Init returns true even when bring-up fails. mReady is what tells whether frames may
        // draw.
        EXPECT_TRUE(game->Init(platform.shell(), platform.display()));
        EXPECT_EQ(game->mReady, 0);
        EXPECT_EQ(game->mPlayer, nullptr);
        EXPECT_TRUE(platform.loadedIds.empty());
        // The failed bring-up has made calls of its own; dropping them leaves only what the frames
        // and the shutdown do.
        platform.recorder.Clear();
        game->RunFrame();
        game->RunFrame();
        game->Shutdown();
        EXPECT_TRUE(platform.recorder.calls().empty());
        EXPECT_TRUE(platform.texts.empty());
        EXPECT_EQ(platform.updates, 0);
        EXPECT_TRUE(platform.live.empty());
    }
}

TEST(GameIdle, EachFailedAllocationIsReportedAndLeavesNothingBehind) {
    // A trial run with nothing failing finds out how many allocations a complete start-up makes,
    // so the loop adapts when that number changes.
    int total = 0;
    {
        fake::Platform probe;
        auto game = std::make_unique<GameApp>();
        game->Init(probe.shell(), probe.display());
        total = probe.allocations;
        game->Shutdown();
    }
    // Guards against a loop that runs too few times to prove anything.
    ASSERT_GT(total, 5);
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        fake::Platform platform;
        // Each round fails one allocation, from the first to the last, on a platform of its own.
        platform.failAllocation = k;
        auto game = std::make_unique<GameApp>();
        EXPECT_TRUE(game->Init(platform.shell(), platform.display()));
        EXPECT_EQ(game->mReady, 0);
        const Names messages = platform.Messages();
        // At least the screen size and the memory report must be there, which also makes front()
        // and back() valid.
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages.front(), " *** Width 240, Height 320");
        // The memory report must be the last message and the only one of its kind, so start-up
        // stops at the first failure instead of stumbling on. rfind with position 0 tests the
        // beginning of the text.
        EXPECT_EQ(messages.back().rfind(" *** Out of memory: ", 0), 0u) << messages.back();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& m) { return m.rfind(" *** Out of memory", 0) == 0; }),
                  1);
        platform.recorder.Clear();
        game->RunFrame();
        EXPECT_TRUE(platform.recorder.calls().empty());
        game->Shutdown();
        EXPECT_TRUE(platform.live.empty()) << platform.live.size() << " blocks left";
        // The fake's objects start with one reference, the one a creation hands out.
        const auto created = [&](uint32_t id) {
            return static_cast<int>(std::count(platform.createdClasses.begin(), platform.createdClasses.end(), id));
        };
        // Creating the object hands out the reference it already has. The count must therefore be
        // 0 if it was created and released, and still 1 if start-up failed before asking for it.
        EXPECT_EQ(platform.recorder.glRefs, 1 - created(PF_CLASS_GL));
        EXPECT_EQ(platform.recorder.eglRefs, 1 - created(PF_CLASS_EGL));
    }
}

// Labels of the blocks a shutdown frees, in the order they go.
std::map<void*, std::string> gLabels;
// LabellingFree is a plain function pointer in the platform's table, so its log and the original
// free are globals.
Names gFreed;
void (*gFree)(void*) = nullptr;

void LabellingFree(void* block) {
    // The label is looked up before the block is freed. Blocks without a label are freed too but
    // not logged, so the expected list covers only the objects named by the test.
    auto it = gLabels.find(block);
    if (it != gLabels.end()) gFreed.push_back(it->second);
    gFree(block);
}

TEST_F(Game, ShutdownFreesInItsOrderAndEachLibraryMeshOnce) {
    Build();
    // The pointers must be collected now, since Shutdown sets the game's own to null.
    gLabels = {{game->mTrig.mSinTable, "sin"},  {game->mTrig.mCosTable, "cos"},
               {game->mPlayer, "player"},       {game->mPursuer, "pursuer"},
               {game->mScenery, "scenery"},     {game->mTreasure, "treasure"},
               {game->mBackdrop, "backdrop"},   {game->mShared, "shared"}};
    Mesh* const meshes[] = {game->mModels.mPursuerModel, game->mModels.mBackdropModel, game->mModels.mPlayerModel,
                            game->mModels.mTreasureModel, game->mModels.mShoreModelA, game->mModels.mShoreModelB};
    int built = 0;
    // A mesh that was not built is null and gets no label, so the numbers run without gaps from 0
    // to built - 1.
    for (Mesh* mesh : meshes)
        if (mesh) gLabels[mesh] = "mesh" + std::to_string(built++);
    EXPECT_GE(built, 5);
    gFreed.clear();
    gFree = platform.table.free;
    // Replaced only after Build, so frees during start-up are not logged.
    platform.table.free = LabellingFree;
    // The teardown goes into the same list as the frees, which makes its place among them
    // testable.
    gl().On("eglTerminate", [](const fake::GLCall&) -> uint64_t {
        gFreed.push_back("teardown");
        return EGL_TRUE;
    });

    game->Shutdown();

    // min() keeps the range valid when fewer than seven blocks were logged, so the comparison
    // fails instead of reading past the end.
    const Names objects(gFreed.begin(), gFreed.begin() + std::min<size_t>(gFreed.size(), 7));
    EXPECT_EQ(objects, (Names{"sin", "cos", "player", "pursuer", "scenery", "treasure", "backdrop"}));
    // Seven objects, the meshes, the teardown and the shared block; with five meshes that is 14.
    // It is an ASSERT because the iterators below rely on the size. A mesh freed twice would make
    // the list longer.
    ASSERT_EQ(gFreed.size(), 7u + built + 2);
    Names meshesFreed(gFreed.begin() + 7, gFreed.begin() + 7 + built);
    // The order among the meshes is left open, so they are sorted before comparing. There are at
    // most six, so the single digits sort correctly as text.
    std::sort(meshesFreed.begin(), meshesFreed.end());
    Names expectedMeshes;
    for (int i = 0; i < built; ++i) expectedMeshes.push_back("mesh" + std::to_string(i));
    EXPECT_EQ(meshesFreed, expectedMeshes);
    // The shared block outlives the graphics teardown and goes last.
    EXPECT_EQ(gFreed[gFreed.size() - 2], "teardown");
    EXPECT_EQ(gFreed.back(), "shared");
    EXPECT_TRUE(platform.live.empty());
    // The cleared pointers are what let the Shutdown in TearDown run again without freeing
    // anything twice.
    EXPECT_EQ(game->mShared, nullptr);
    EXPECT_EQ(game->mPlayer, nullptr);
    EXPECT_EQ(game->mRender.mEGL, nullptr);
}

}  // namespace
