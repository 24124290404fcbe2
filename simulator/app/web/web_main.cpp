// The page's program: the simulator's loop over the applet linked in (the
// game, or an example), driven by the page (web/page.js) through the hs_*
// calls below. The page calls
// hs_tick when its one-shot timer fires; each call runs what is due (at most
// one frame) and says when to call again. A script the page was given
// (?input) is handed over in hs_script_buffer before hs_start.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "common/log.h"
#include "frontends/web/web_front_end.h"
#include "gfx/web/web_graphics.h"
#include "inputs/device_profiles.h"
#include "inputs/input_script.h"
#include "inputs/replay.h"
#include "loop/simulator.h"
#include "objects/resource_folder.h"
#include "platform/platform.h"

namespace hsim {
namespace {

// Where the page's preloaded files are (the build's --preload-file).
constexpr const char* kDataDir = "/data";

// Each finished frame: its hash to the console (so a failing frame can be
// found), its picture kept for the page to show.
class PageFrames final : public FrameSink {
public:
    bool WantsFrame(uint64_t) override { return true; }
    void OnFrame(const Frame& frame) override {
        picture_ = RgbImage::CopyOf(frame.image);
        // The page's canvas takes RGBA.
        rgba_.resize(static_cast<size_t>(picture_.width) * picture_.height * 4);
        for (size_t i = 0, n = static_cast<size_t>(picture_.width) * picture_.height; i < n; ++i) {
            rgba_[i * 4 + 0] = picture_.rgb[i * 3 + 0];
            rgba_[i * 4 + 1] = picture_.rgb[i * 3 + 1];
            rgba_[i * 4 + 2] = picture_.rgb[i * 3 + 2];
            rgba_[i * 4 + 3] = 255;
        }
        last_ = frame.index;
        // Last: the page keeps the picture it names as the line comes.
        std::printf("frame %llu %s\n", static_cast<unsigned long long>(frame.index),
                    HashText(FrameHash(frame)).c_str());
        std::fflush(stdout);
    }
    const RgbImage& Picture() const { return picture_; }
    const uint8_t* Rgba() const { return rgba_.empty() ? nullptr : rgba_.data(); }
    uint64_t Last() const { return last_; }

private:
    RgbImage picture_;
    std::vector<uint8_t> rgba_;
    uint64_t last_ = 0;
};

struct Page {
    explicit Page(bool demo) : clock(demo, [] { return emscripten_get_now(); }), resources(kDataDir) {}
    WebFrontEnd frontEnd;
    PageClock clock;
    PageFrames frames;
    ResourceFolder resources;
    std::unique_ptr<Graphics> graphics;
    std::unique_ptr<Simulator> simulator;
    bool ended = false;
    int status = 0;
};
std::unique_ptr<Page> gPage;
// The text of the page's ?input script; empty: none.
std::string gScript;

// One line, and the status hsim gives what it cannot run.
int Fail(const std::string& line) {
    Log::Get().Error(line);
    if (gPage) gPage->status = kExitUsage;
    return kExitUsage;
}

// `demo`: the demo's seed and script; `virtualTime`: time jumps to each
// timer; `seed` < 0: one is drawn.
int Start(bool demo, bool virtualTime, int64_t seed) {
    gPage = std::make_unique<Page>(demo || virtualTime);
    Page& page = *gPage;
    page.ended = true;  // until the applet has started
    std::string error;
    DeviceProfiles profiles;
    if (!LoadDeviceProfiles(std::string(kDataDir) + "/devices.txt", &profiles, &error)) return Fail(error);
    const DeviceProfile* device = profiles.Find(kDefaultDevice);
    if (!device) return Fail("no device profile " + std::string(kDefaultDevice));

    RunConfig config;
    config.modulePath = "treasure";
    config.UseDevice(*device);
    config.watchdogSeconds = 0;  // no second thread to watch with
    config.logKeyEvents = true;  // the page's log shows what its keys did
    if (seed >= 0) config.seed = static_cast<uint32_t>(seed);
    if (!gScript.empty()) {
        // Played as `hsim --headless --input` plays it: its steps and timer
        // lines, its hashes unchecked (the page's GL is not Mesa's).
        if (demo) return Fail("?input: the demo has a script of its own");
        if (!ParseInputScript(gScript, "input", &config.script, &error)) return Fail(error);
        const InputScript& script = config.script;
        if ((!script.device.empty() && script.device != kDefaultDevice) || script.screen || script.heapLimit ||
            !script.state.empty())
            return Fail("input: the page runs the default device from its start; the script's settings are others");
        if (seed < 0 && script.seed) config.seed = *script.seed;
    }
    if (demo) {
        if (!LoadInputScript(std::string(kDataDir) + "/demo.script", &config.script, &error)) return Fail(error);
        std::FILE* seedFile = std::fopen((std::string(kDataDir) + "/demo.seed").c_str(), "r");
        unsigned value = 0;
        const bool read = seedFile && std::fscanf(seedFile, "%u", &value) == 1;
        if (seedFile) std::fclose(seedFile);
        if (!read) return Fail(std::string(kDataDir) + "/demo.seed: no seed in it");
        config.seed = value;
    }

    GraphicsOptions options;
    options.width = device->screen.width;
    options.height = device->screen.height;
    page.graphics = CreateWebGraphics(options, device->gl, "#gl", &error);
    if (!page.graphics) return Fail(error);
    page.graphics->SetFrameSink(&page.frames);
    page.simulator = std::make_unique<Simulator>(
        std::move(config), page.clock, page.frontEnd, page.graphics.get(),
        [&resources = page.resources](const char* file, uint16_t id, uint32_t type) {
            return resources.LoadBitmap(file, id, type);
        });
    if (!page.simulator->Start()) {
        page.status = page.simulator->Finish();
        return page.status ? page.status : kExitUsage;
    }
    page.ended = false;
    return kExitOk;
}

// Runs until a frame has run, the clock says nothing is due yet, or the run
// ends; the milliseconds until the page should call again, -1 once ended.
int Tick() {
    if (!gPage || gPage->ended) return -1;
    Page& page = *gPage;
    if (!page.clock.Running()) return -1;  // hidden: the page calls again when shown
    const uint64_t before = page.simulator->FramesRun();
    while (page.simulator->FramesRun() == before) {
        if (!page.simulator->Step()) {
            page.ended = true;
            page.status = page.simulator->Finish();
            Log::Get().Printf("the run ended with status %d", page.status);
            return -1;
        }
        if (page.clock.Early()) break;
    }
    // The coming frame's timer: the one its script line names, which may be
    // due after the earliest. Called at the earliest's time, the page ran
    // that frame early in virtual time, and in real time found nothing due
    // and called again at once until it was.
    const std::optional<int64_t> due = page.simulator->NextDue();
    if (!due) return 33;
    const int64_t ms = (*due - page.clock.NowUs() + 999) / 1000;
    return static_cast<int>(std::max<int64_t>(0, ms));
}

}  // namespace
}  // namespace hsim

using hsim::gPage;

extern "C" {

// 0 when the game started; else the status hsim would exit with. `seed` < 0:
// one is drawn (the demo's is its own).
EMSCRIPTEN_KEEPALIVE int hs_start(int demo, int virtualTime, double seed) {
    return hsim::Start(demo != 0, virtualTime != 0, static_cast<int64_t>(seed));
}
EMSCRIPTEN_KEEPALIVE int hs_tick() { return hsim::Tick(); }

// Where the page writes its script's `bytes` bytes before hs_start.
EMSCRIPTEN_KEEPALIVE char* hs_script_buffer(int bytes) {
    hsim::gScript.assign(static_cast<size_t>(std::max(bytes, 0)), '\0');
    return hsim::gScript.data();
}

// A handset key (PF_KEY_*) pressed or let go.
EMSCRIPTEN_KEEPALIVE void hs_key(int key, int down) {
    if (!gPage || gPage->ended) return;
    gPage->frontEnd.Queue({down ? PF_EVT_KEY_PRESS : PF_EVT_KEY_RELEASE, static_cast<uint32_t>(key), 0});
}

// The page hidden (0) or shown again (1): suspend or resume, and the clock
// stopped or started with it.
EMSCRIPTEN_KEEPALIVE void hs_visible(int visible) {
    if (!gPage || gPage->ended || gPage->clock.Running() == (visible != 0)) return;
    // The suspend reaches the applet before the clock stops, the resume
    // after it starts again.
    if (!visible) {
        gPage->simulator->DeliverInput({{PF_EVT_SUSPEND, 0, 0}});
        gPage->clock.SetRunning(false);
    } else {
        gPage->clock.SetRunning(true);
        gPage->simulator->DeliverInput({{PF_EVT_RESUME, 0, 0}});
    }
}

EMSCRIPTEN_KEEPALIVE double hs_frames() {
    return gPage && gPage->simulator ? static_cast<double>(gPage->simulator->FramesRun()) : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* hs_picture() { return gPage ? gPage->frames.Rgba() : nullptr; }
EMSCRIPTEN_KEEPALIVE int hs_picture_width() { return gPage ? gPage->frames.Picture().width : 0; }
EMSCRIPTEN_KEEPALIVE int hs_picture_height() { return gPage ? gPage->frames.Picture().height : 0; }
EMSCRIPTEN_KEEPALIVE int hs_status() { return gPage ? gPage->status : 0; }
// The run's clock, in milliseconds.
EMSCRIPTEN_KEEPALIVE double hs_now_ms() { return gPage ? static_cast<double>(gPage->clock.NowUs()) / 1000.0 : 0; }

}
