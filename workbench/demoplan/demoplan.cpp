// Plans the demo run: plays the game's own code (linked in, with the
// simulator's seeded random source and a GL that draws nothing) under an
// autopilot, and writes the keys it pressed as an input script.
//
//   demoplan [--seed N] [--treasures K] [--min-frames M] [--after-catch A]
//            [--max-frames F] [--in-view P] [--search S] OUT.script [SEED.file]
//
// The autopilot looks ahead: every frame it tries a few key sets, each held
// for a while and then followed by plain steering, on a copy of the boat
// and the pursuer moved by the game's own updates, and keeps the one that
// stays clear of the pursuer and nears the treasure soonest. Once it has K
// treasures (default 10) and M frames have run (default 910, 30 s of 33 ms
// frames) it steers to the middle of the area, where the camera sees it
// well, and lets go of the keys; the pursuer catches it there. The script
// ends A frames after the catch (default 5), the boat still in sight under
// the water.
//
// The boat must be in the picture in a share P of the frames up to the catch
// (default 0.9), and at the catch well inside it. With --search S it tries
// seeds N, N+1, ... N+S-1 and keeps the first whose run meets all that
// within F frames (default 5400).
#include <algorithm>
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
#include "game/world.h"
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
constexpr uint64_t kFrameMs = 33;  // the module's frame timer

struct Keys {
    bool held[4] = {false, false, false, false};
};

double Units(GLfixed v) { return v / 65536.0; }

struct Point {
    double x, z;
};

Point Where(const SceneObject& o) { return {Units(o.mPosition.x), Units(o.mPosition.z)}; }
double Distance(Point a, Point b) { return std::hypot(a.x - b.x, a.z - b.z); }

// How far inside the picture a spot on the water is: 1 at the middle, 0 at
// an edge, negative outside. The game's camera: the world moved by (-15, 0,
// -59) after a 26-degree tilt about x, a 45-degree vertical field of view,
// a 3:4 screen.
double InView(Point p) {
    const double tilt = 26 * M_PI / 180, cot = 1 / std::tan(22.5 * M_PI / 180);
    const double y = -p.z * std::sin(tilt), depth = 59 - p.z * std::cos(tilt);
    const double sx = cot / 0.75 * (p.x - 15) / depth, sy = cot * y / depth;
    return 1 - std::max(std::fabs(sx), std::fabs(sy));
}

// Which keys to hold this frame to steer the boat toward `goal`.
Keys Steer(const GameApp& game, Point goal) {
    const SceneObject& boat = *game.mPlayer->mObject;
    const Point at = Where(boat);
    const double dx = goal.x - at.x, dz = goal.z - at.z;
    // The boat travels along (cos yaw, -sin yaw) in x and z.
    const double want = std::atan2(-dz, dx) * 180.0 / M_PI;
    double diff = want - Units(boat.mRotation.y);
    while (diff > 180) diff -= 360;
    while (diff < -180) diff += 360;
    const double distance = std::hypot(dx, dz);
    const double speed = Units(game.mPlayer->mSpeed);
    Keys k;
    k.held[2] = diff > 2.5;   // left turns by +5 degrees
    k.held[3] = diff < -2.5;  // right turns by -5 degrees
    // Full ahead when pointing at it; coast or brake while turning hard, so
    // the turning circle stays smaller than the gap.
    const double aim = distance > 6 ? 25 : 12;
    k.held[0] = std::fabs(diff) < aim && speed < 0.95;
    k.held[1] = std::fabs(diff) > 70 && speed > 0.15;
    return k;
}

void Hold(GameApp& game, const Keys& k) {
    for (int i = 0; i < 4; ++i) {
        if (k.held[i])
            game.SetKeyDown(kKeys[i].code);
        else
            game.SetKeyUp(kKeys[i].code);
    }
}

// What a look-ahead changes: the boat, the pursuer and the held keys. The
// treasure is only read; a pick-up would take random bytes, so the
// look-ahead tests for it and stops there.
struct Saved {
    Player player;
    SceneObject boat;
    Pursuer pursuer;
    SceneObject chaser;
    uint8_t keys[KEY_STATE_COUNT];
};

Saved Save(const GameApp& game) {
    Saved s;
    s.player = *game.mPlayer;
    s.boat = *game.mPlayer->mObject;
    s.pursuer = *game.mPursuer;
    s.chaser = *game.mPursuer->mObject;
    std::memcpy(s.keys, game.mKeys, sizeof s.keys);
    return s;
}

void Restore(GameApp& game, const Saved& s) {
    *game.mPlayer = s.player;
    *game.mPlayer->mObject = s.boat;
    *game.mPursuer = s.pursuer;
    *game.mPursuer->mObject = s.chaser;
    std::memcpy(game.mKeys, s.keys, sizeof s.keys);
}

constexpr int kHorizon = 28;  // frames looked ahead: 7 of the pursuer's aims

// Plays `first` for `hold` frames, then plain steering toward `goal`, with
// the game's own key handling and updates; scores the outcome (higher is
// better). Leaves the game as it found it.
double LookAhead(GameApp& game, const Keys& first, int hold, Point goal, bool wantTreasure) {
    const Saved start = Save(game);
    const int count = game.mTreasure->mCount;
    double score = 0;
    double closest = 1e9;
    double away = 0;  // summed over the frames looked ahead
    int t = 0;
    for (; t < kHorizon; ++t) {
        Hold(game, t < hold ? first : Steer(game, goal));
        game.ApplyKeys();
        game.mPlayer->Update(&game.mTrig);
        if (wantTreasure &&
            FlatDistanceSquared(game.mTreasure->mObject->mPosition, game.mPlayer->mObject->mPosition) < 131072) {
            score += 1e6 - t * 1000.0;
            break;
        }
        game.mPursuer->Update(game.mPlayer);
        if (game.mPlayer->mSunk) {
            score = -1e9 + t * 1e6;
            break;
        }
        game.mPursuer->mSpeed = static_cast<GLfixed>(static_cast<int64_t>(count) * 65536 / 30);
        closest = std::min(closest, Distance(Where(*game.mPursuer->mObject), Where(*game.mPlayer->mObject)));
        // Off the picture is no demo, and against an edge the boat has one
        // way less to go: keep it in sight and off the edges all the way.
        const Point at = Where(*game.mPlayer->mObject);
        const double margin = InView(at);
        if (margin < 0.3) away += (0.3 - margin) * 20000;
        const double edge = std::min({at.x, at.z, 30 - at.x, 30 - at.z});
        if (edge < 3) away += (3 - edge) * (3 - edge) * 300;
    }
    if (score > -1e8) {
        score -= Distance(Where(*game.mPlayer->mObject), goal) * 100;
        if (closest < 4) score -= (4 - closest) * (4 - closest) * 300;
        score -= away / std::max(t, 1);
    }
    Restore(game, start);
    return score;
}

// The keys for this frame: the best of the key sets looked ahead.
Keys Choose(GameApp& game, Point goal, bool wantTreasure) {
    Keys best = Steer(game, goal);
    double bestScore = LookAhead(game, best, 0, goal, wantTreasure);
    for (int speed = 0; speed < 3; ++speed)
        for (int turn = 0; turn < 3; ++turn)
            for (int hold : {3, 8, 16}) {
                Keys k;
                k.held[0] = speed == 1;
                k.held[1] = speed == 2;
                k.held[2] = turn == 1;
                k.held[3] = turn == 2;
                const double score = LookAhead(game, k, hold, goal, wantTreasure);
                if (score > bestScore) {
                    bestScore = score;
                    best = k;
                }
            }
    return best;
}

struct Plan {
    uint32_t seed = 0;
    int treasures = 0;
    uint64_t caughtFrame = 0;
    uint64_t endFrame = 0;  // the script's end line
    double inView = 0;      // share of the frames to the catch with the boat in the picture
    std::vector<std::string> lines;
};

struct Goals {
    int treasures;
    uint64_t minFrames;
    uint64_t afterCatch;
    uint64_t maxFrames;
    double inView;
};

// Plays one seed; the plan succeeds when the goals are met.
std::optional<Plan> PlayOnce(uint32_t seed, const Goals& goals) {
    hsim::PlatformServices services(seed);
    hsim::ServicesScope scope(services);
    gUtil = hsim::GetUtilityTable();
    demoplan::NullPlatform platform;

    auto* game = static_cast<GameApp*>(BaseAllocTagged(sizeof(GameApp), "demoplan", __LINE__));
    game->Init(platform.shell(), platform.display());
    Plan plan;
    plan.seed = seed;
    Keys down;
    uint64_t inView = 0;  // frames with the boat in the picture
    std::optional<Plan> result;
    const Point middle{15, 15};
    for (uint64_t frame = 1; game->mReady && frame <= goals.maxFrames; ++frame) {
        Keys want;
        if (!game->mPlayer->mSunk) {
            const bool done = game->mTreasure->mCount >= goals.treasures && frame >= goals.minFrames;
            // Done: straight for the middle, where the catch is in plain
            // sight, then let go and wait for the pursuer.
            if (!done)
                want = Choose(*game, Where(*game->mTreasure->mObject), true);
            else if (Distance(Where(*game->mPlayer->mObject), middle) > 2)
                want = Steer(*game, middle);
        }
        for (int k = 0; k < 4; ++k) {
            if (want.held[k] == down.held[k]) continue;
            down.held[k] = want.held[k];
            plan.lines.push_back(std::to_string(frame) + (want.held[k] ? " press " : " release ") + kKeys[k].name);
        }
        Hold(*game, down);
        game->RunFrame();
        if (!plan.caughtFrame) inView += InView(Where(*game->mPlayer->mObject)) >= 0;
        if (!plan.caughtFrame && game->mPlayer->mSunk) {
            plan.caughtFrame = frame;
            plan.treasures = game->mTreasure->mCount;
            plan.inView = static_cast<double>(inView) / static_cast<double>(frame);
            if (plan.treasures < goals.treasures || frame < goals.minFrames || plan.inView < goals.inView) break;
            // The sinking must be seen: well inside the picture, and not far
            // off near the horizon where the boat is small.
            const Point at = Where(*game->mPlayer->mObject);
            if (InView(at) < 0.1 || at.z < 8) break;
        }
        if (plan.caughtFrame && frame == plan.caughtFrame + goals.afterCatch) {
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
    std::fprintf(stderr,
                 "usage: demoplan [--seed N] [--treasures K] [--min-frames M] [--after-catch A] [--max-frames F] "
                 "[--in-view P] [--search S] OUT.script [SEED.file]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t seed = 1;
    Goals goals{10, 910, 5, 5400, 0.9};
    uint32_t search = 1;
    const char* out = nullptr;
    const char* seedOut = nullptr;
    for (int i = 1; i < argc; ++i) {
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](auto* into) {
            const char* v = value();
            if (!v) return false;
            *into = static_cast<std::remove_reference_t<decltype(*into)>>(std::strtoull(v, nullptr, 10));
            return true;
        };
        bool ok = true;
        if (!std::strcmp(argv[i], "--seed"))
            ok = number(&seed);
        else if (!std::strcmp(argv[i], "--treasures"))
            ok = number(&goals.treasures);
        else if (!std::strcmp(argv[i], "--min-frames"))
            ok = number(&goals.minFrames);
        else if (!std::strcmp(argv[i], "--after-catch"))
            ok = number(&goals.afterCatch);
        else if (!std::strcmp(argv[i], "--max-frames"))
            ok = number(&goals.maxFrames);
        else if (!std::strcmp(argv[i], "--search"))
            ok = number(&search);
        else if (!std::strcmp(argv[i], "--in-view")) {
            const char* v = value();
            ok = v != nullptr;
            if (ok) goals.inView = std::strtod(v, nullptr);
        }
        else if (argv[i][0] == '-' || seedOut)
            ok = false;
        else
            (out ? seedOut : out) = argv[i];
        if (!ok) return Usage();
    }
    if (!out) return Usage();
    for (uint32_t s = seed; s < seed + search; ++s) {
        std::optional<Plan> plan = PlayOnce(s, goals);
        if (!plan) continue;
        std::ofstream file(out);
        file << "# The demo: seed " << plan->seed << ". The boat collects " << plan->treasures
             << " treasures, is caught in frame " << plan->caughtFrame << " (" << plan->caughtFrame * kFrameMs / 1000.0
             << " s) and sinks.\n"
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
        std::printf("seed %u: %d treasures, caught in frame %llu, the boat in the picture in %.0f%% of the frames, %s "
                    "written\n",
                    plan->seed, plan->treasures, static_cast<unsigned long long>(plan->caughtFrame), plan->inView * 100,
                    out);
        return 0;
    }
    std::fprintf(stderr,
                 "demoplan: no seed from %u to %u gives a run with %d treasures and a catch from frame %llu on "
                 "within %llu frames, the boat in the picture in %.0f%% of them\n",
                 seed, seed + search - 1, goals.treasures, static_cast<unsigned long long>(goals.minFrames),
                 static_cast<unsigned long long>(goals.maxFrames), goals.inView * 100);
    return 1;
}
