#include "app/run.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "core/contact_sheet.h"
#include "core/frame_capture.h"
#include "core/headless_front_end.h"
#include "core/log.h"
#include "core/simulator.h"
#include "gfx/graphics.h"
#include "gfx/window_front_end.h"
#include "resources/resource_file.h"

namespace hsim {
namespace {

namespace fs = std::filesystem;

// treasure.so in the folder of the running hsim.
std::string DefaultModulePath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("treasure.so") : (self.parent_path() / "treasure.so").string();
}

int Fail(const std::string& message) {
    Log::Get().Line(message);
    return kExitUsage;
}

}  // namespace

int RunHsim(const Options& options) {
    Log& log = Log::Get();
    std::string error;
    if (!options.logPath.empty() && !log.OpenFile(options.logPath, &error)) return Fail(error);

    RunConfig config;
    config.modulePath = options.modulePath.empty() ? DefaultModulePath() : options.modulePath;
    config.screen = {options.width, options.height};
    config.heapLimit = options.heapLimit;
    config.failAlloc = options.failAlloc;
    config.seed = options.seed;
    config.frames = options.frames;
    config.liveInterfaceObjects = LiveGraphicsObjects;
    if (!options.inputPath.empty() && !LoadInputScript(options.inputPath, &config.script, &error))
        return Fail(error);
    if (!options.pngDir.empty()) {
        std::error_code ec;
        fs::create_directories(options.pngDir, ec);
        if (ec) return Fail("--png-dir: cannot make " + options.pngDir + ": " + ec.message());
    }
    std::unique_ptr<FrameTimes> frameTimes;
    if (!options.frameTimesPath.empty()) {
        frameTimes = FrameTimes::Open(options.frameTimesPath, &error);
        if (!frameTimes) return Fail(error);
        config.frameObserver = frameTimes.get();
    }
    const fs::path resourcesDir =
        options.resourcesDir.empty() ? fs::path(config.modulePath).parent_path() : fs::path(options.resourcesDir);

    GraphicsOptions graphicsOptions;
    graphicsOptions.width = options.width;
    graphicsOptions.height = options.height;
    graphicsOptions.glStats = options.glStats;
    std::unique_ptr<Graphics> graphics = Graphics::Create(graphicsOptions, &error);
    if (!graphics) return Fail(error);

    std::unique_ptr<FrontEnd> frontEnd;
    std::unique_ptr<Clock> clock;
    if (options.headless) {
        frontEnd = std::make_unique<HeadlessFrontEnd>();
        clock = std::make_unique<VirtualClock>();
    } else {
        WindowOptions window{options.width, options.height, options.scale,
                             "hsim - " + fs::path(config.modulePath).filename().string()};
        frontEnd = CreateWindowFrontEnd(window, &error);
        if (!frontEnd) return Fail(error);
        clock = std::make_unique<RealClock>();
    }

    const std::optional<uint64_t> lastFrame = Simulator::PlannedLastFrame(config);
    std::optional<ContactSheet> sheet;
    FrameSink* shown = frontEnd.get();
    if (!options.contactSheetPath.empty()) shown = &sheet.emplace(options.contactSheetPath, lastFrame, shown);
    CaptureOptions capture{options.screenshotPath, lastFrame, options.pngDir, options.every.value_or(1)};
    FrameCapture frames(std::move(capture), shown);
    graphics->SetFrameSink(&frames);

    int status;
    {
        ResourceFolder resources(resourcesDir);
        Simulator simulator(
            std::move(config), *clock, *frontEnd, graphics.get(),
            [&resources](const char* file, uint16_t id, uint32_t type) {
                return resources.LoadBitmap(file, id, type);
            });
        status = simulator.Run();
    }
    graphics->SetFrameSink(nullptr);
    bool captured = frames.Finish();
    if (sheet) captured = sheet->Finish() && captured;
    if (frameTimes && !frameTimes->Close(&error)) {
        log.Line(error);
        captured = false;
    }
    if (options.glStats) graphics->PrintGLStats(stdout);
    log.CloseFile();
    if (status == kExitOk && !captured) status = kExitOutputFailed;
    return status;
}

}  // namespace hsim
