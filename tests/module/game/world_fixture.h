// A started game world for the game objects' tests: fake platform with GL
// bound, built trigonometry, a model library with every texture present and
// a render context as the render state leaves it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/trig_table.h"
#include "game/shared_resources.h"
#include "render/gl_binding.h"
#include "render/model_library.h"
#include "render/render_context.h"
#include "support/fake_platform.h"

struct World {
    World() {
        SetGLInterface(platform.recorder.gl());
        EXPECT_TRUE(trig.Init());
        for (uint16_t id = 5001; id <= 5006; ++id) {
            hsim::RgbImage image(2, 2);
            image.rgb.assign(12, static_cast<uint8_t>(id));
            platform.resources[id] = image;
        }
        models.mShell = platform.shell();
        shared = SharedResources{platform.shell(), &models, &trig};
        render.mLastTexture = -1;
    }
    // What the game's shutdown does after the objects' own teardowns.
    void Shutdown() {
        models.Release();
        trig.Free();
    }
    // Shutdown, then nothing may be left allocated.
    void Finish() {
        Shutdown();
        EXPECT_TRUE(platform.live.empty()) << platform.live.size() << " blocks left";
    }

    fake::Platform platform;
    TrigTable trig{};
    ModelLibrary models{};
    SharedResources shared{};
    RenderContext render{};
};

// Runs `init` with the k-th allocation from now failing, for every k until it
// succeeds. Each failure must report one " *** Out of memory: <what>" line
// and, after `destroy` and the library's release, leave no block behind.
template <typename Object, typename Init>
void ExpectCleanAllocationFailures(const std::string& what, Init init) {
    int failures = 0;
    for (int k = 1; k < 200; ++k) {
        World world;
        world.platform.failAllocation = world.platform.allocations + k;
        Object object{};
        const bool ok = init(object, world);
        if (!ok) {
            ++failures;
            EXPECT_EQ(world.platform.Messages(), std::vector<std::string>{" *** Out of memory: " + what})
                << "allocation " << k;
        } else {
            EXPECT_TRUE(world.platform.Messages().empty());
        }
        object.Destroy();
        world.Shutdown();
        EXPECT_TRUE(world.platform.live.empty()) << what << ", allocation " << k << ": "
                                                 << world.platform.live.size() << " blocks left";
        if (ok) break;
    }
    EXPECT_GE(failures, 2) << what;
}

// Which capabilities and client arrays are on, replayed from GL calls.
struct GLStateTracker {
    std::vector<int64_t> enabled;
    std::vector<int64_t> arrays;
    std::vector<int64_t> color;

    void Apply(const fake::GLCall& call) {
        if (call.name == "glEnable") Set(enabled, call.Int(0), true);
        if (call.name == "glDisable") Set(enabled, call.Int(0), false);
        if (call.name == "glEnableClientState") Set(arrays, call.Int(0), true);
        if (call.name == "glDisableClientState") Set(arrays, call.Int(0), false);
        if (call.name == "glColor4x") color = {call.Int(0), call.Int(1), call.Int(2), call.Int(3)};
    }
    static void Set(std::vector<int64_t>& set, int64_t what, bool on) {
        std::erase(set, what);
        if (on) set.push_back(what);
    }
    static bool Has(const std::vector<int64_t>& set, int64_t what) {
        for (int64_t v : set)
            if (v == what) return true;
        return false;
    }
};
