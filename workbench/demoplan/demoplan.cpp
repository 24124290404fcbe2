// Plans the demo run: plays the game's own code (linked in, with the
// simulator's seeded random source and a GL that draws nothing) under a
// simple autopilot, and writes the keys it pressed as an input script.
//
//   demoplan [--seed N] [--treasures K] [--max-frames F] [--search S] OUT.script [SEED.file]
//
// With --search S it tries seeds N, N+1, ... N+S-1 and keeps the first whose
// run collects K treasures and then ends with the boat caught and sunk
// within F frames.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "applet/game_app.h"
#include "base/base.h"
#include "game/player.h"
#include "game/pursuer.h"
#include "game/treasure.h"
#include "null_platform.h"
#include "objects/utility_table.h"

namespace {

// The keys the autopilot uses, by script name and code.
struct Key {
    const char* name;
    uint16_t code;
};
constexpr Key kUp{"up", PF_KEY_UP}, kDown{"down", PF_KEY_DOWN}, kLeft{"left", PF_KEY_LEFT},
    kRight{"right", PF_KEY_RIGHT};
constexpr Key kKeys[] = {kUp, kDown, kLeft, kRight};

double Units(GLfixed v) { return v / 65536.0; }

// Which keys to hold this frame to steer the boat toward the treasure.
void Steer(const GameApp& game, bool held[4]) {
    const SceneObject& boat = *game.mPlayer->mObject;
    const SceneObject& gem = *game.mTreasure->mObject;
    const double dx = Units(gem.mPosition.x - boat.mPosition.x);
    const double dz = Units(gem.mPosition.z - boat.mPosition.z);
    // The boat travels along (cos yaw, -sin yaw) in x and z.
    const double want = std::atan2(-dz, dx) * 180.0 / M_PI;
    double diff = want - Units(boat.mRotation.y);
    while (diff > 180) diff -= 360;
    while (diff < -180) diff += 360;
    const double distance = std::hypot(dx, dz);
    const double speed = Units(game.mPlayer->mSpeed);
    held[2] = diff > 2.5;   // left turns by +5 degrees
    held[3] = diff < -2.5;  // right turns by -5 degrees
    // Full ahead when pointing at it; coast or brake while turning hard, so
    // the turning circle stays smaller than the gap.
    const double aim = distance > 6 ? 25 : 12;
    held[0] = std::fabs(diff) < aim && speed < 0.95;
    held[1] = std::fabs(diff) > 70 && speed > 0.15;
}

struct Plan {
    uint32_t seed = 0;
    int treasures = 0;
    uint64_t caughtFrame = 0;
    uint64_t endFrame = 0;  // the script's end line
    std::vector<std::string> lines;
};

// Plays one seed; the plan succeeds when `target` treasures are collected
// and the boat is then caught, all within `maxFrames`.
std::optional<Plan> PlayOnce(uint32_t seed, int target, uint64_t maxFrames) {
    hsim::PlatformServices services(seed);
    hsim::ServicesScope scope(services);
    gUtil = hsim::GetUtilityTable();
    demoplan::NullPlatform platform;

    auto* game = static_cast<GameApp*>(BaseAllocTagged(sizeof(GameApp), "demoplan", __LINE__));
    game->Init(platform.shell(), platform.display());
    Plan plan;
    plan.seed = seed;
    bool down[4] = {false, false, false, false};
    std::optional<Plan> result;
    for (uint64_t frame = 1; game->mReady && frame <= maxFrames; ++frame) {
        bool held[4] = {false, false, false, false};
        // Once enough are collected, stop and let the pursuer come.
        if (game->mTreasure->mCount < target) Steer(*game, held);
        for (int k = 0; k < 4; ++k) {
            if (held[k] == down[k]) continue;
            down[k] = held[k];
            plan.lines.push_back(std::to_string(frame) + (held[k] ? " press " : " release ") + kKeys[k].name);
            if (held[k])
                game->SetKeyDown(kKeys[k].code);
            else
                game->SetKeyUp(kKeys[k].code);
        }
        game->RunFrame();
        if (!plan.caughtFrame && game->mPlayer->mSunk) {
            plan.caughtFrame = frame;
            plan.treasures = game->mTreasure->mCount;
            if (plan.treasures < target) break;
        }
        // Show the boat going down for three seconds, then end.
        if (plan.caughtFrame && frame == plan.caughtFrame + 90) {
            plan.endFrame = frame + 1;
            result = plan;
            break;
        }
    }
    game->Shutdown();
    BaseFree(game);
    return result;
}

int Usage() {
    std::fprintf(stderr, "usage: demoplan [--seed N] [--treasures K] [--max-frames F] [--search S] OUT.script [SEED.file]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t seed = 1;
    int target = 5;
    uint64_t maxFrames = 2700;
    uint32_t search = 1;
    const char* out = nullptr;
    const char* seedOut = nullptr;
    for (int i = 1; i < argc; ++i) {
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!std::strcmp(argv[i], "--seed")) {
            const char* v = value();
            if (!v) return Usage();
            seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        } else if (!std::strcmp(argv[i], "--treasures")) {
            const char* v = value();
            if (!v) return Usage();
            target = std::atoi(v);
        } else if (!std::strcmp(argv[i], "--max-frames")) {
            const char* v = value();
            if (!v) return Usage();
            maxFrames = std::strtoull(v, nullptr, 10);
        } else if (!std::strcmp(argv[i], "--search")) {
            const char* v = value();
            if (!v) return Usage();
            search = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        } else if (argv[i][0] == '-' || seedOut) {
            return Usage();
        } else {
            (out ? seedOut : out) = argv[i];
        }
    }
    if (!out) return Usage();
    for (uint32_t s = seed; s < seed + search; ++s) {
        std::optional<Plan> plan = PlayOnce(s, target, maxFrames);
        if (!plan) continue;
        std::ofstream file(out);
        file << "# The demo: seed " << plan->seed << ". The boat collects " << plan->treasures
             << " treasures, is caught in frame " << plan->caughtFrame << " and sinks.\n"
             << "# Written by workbench/demoplan (make regen-demo); the seed is in assets/demo.seed.\n";
        for (const auto& line : plan->lines) file << line << "\n";
        file << plan->endFrame << " end\n";
        if (!file) {
            std::fprintf(stderr, "demoplan: cannot write %s\n", out);
            return 1;
        }
        if (seedOut && !(std::ofstream(seedOut) << plan->seed << "\n")) {
            std::fprintf(stderr, "demoplan: cannot write %s\n", seedOut);
            return 1;
        }
        std::printf("seed %u: %d treasures, caught in frame %llu, %s written\n", plan->seed, plan->treasures,
                    static_cast<unsigned long long>(plan->caughtFrame), out);
        return 0;
    }
    std::fprintf(stderr, "demoplan: no seed from %u to %u gives a run with %d treasures and a catch in %llu frames\n",
                 seed, seed + search - 1, target, static_cast<unsigned long long>(maxFrames));
    return 1;
}
