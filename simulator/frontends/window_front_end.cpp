#include "frontends/window_front_end.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/log.h"
#include "frontends/window_channel.h"
#include "frontends/x_errors.h"
#include "inputs/key_map.h"
#include "inputs/sdl_library.h"
#include "loop/interrupts.h"
#include "outputs/gif_capture.h"
#include "outputs/png_file.h"
#include "platform/platform.h"

namespace hsim {
namespace {

// SDL's functions, once the window has loaded it (WindowHost::Open).
const SdlLibrary& Sdl() { return *LoadSdl(nullptr); }

// SDL's video subsystem for the life of the window.
struct SdlVideo {
    SdlVideo() = default;
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    ~SdlVideo() {
        if (active) Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool active = false;
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { Sdl().SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { Sdl().SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { Sdl().SDL_DestroyTexture(t); }
};

// The largest whole factor at which the screen fits the desktop's usable
// area, leaving room for the window's frame.
int FittingScale(int width, int height) {
    SDL_Rect usable{};
    if (Sdl().SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    constexpr int kFrame = 48;
    const int scale = std::min(usable.w / width, (usable.h - kFrame) / height);
    return std::max(1, scale);
}

// Where the picture goes in a window of `width` x `height`: the largest
// whole factor that fits (at least 1), centred.
SDL_Rect PictureRect(int width, int height, int screenWidth, int screenHeight) {
    const int scale = std::max(1, std::min(width / screenWidth, height / screenHeight));
    const int w = screenWidth * scale, h = screenHeight * scale;
    return {(width - w) / 2, (height - h) / 2, w, h};
}

// The main thread's side: SDL's video, the window, its renderer and
// texture, and the event pump. It never calls into the applet or GL and
// never writes the log (the log is the applet thread's); what the user does
// goes to the applet thread through the channel.
class WindowHost {
public:
    // The key map is copied: the run that owns it may be over while the
    // window still pumps.
    // `video` is SDL's video, started (StartVideo).
    WindowHost(const WindowOptions& options, std::unique_ptr<SdlVideo> video)
        : options_(options), keys_(options.keys ? *options.keys : KeyMap::Default()), video_(std::move(video)) {
        options_.keys = nullptr;
        options_.live = nullptr;
        options_.graphics = nullptr;
    }
    ~WindowHost() {
        if (channel_) channel_->Close();
    }
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    bool Open(std::string* error);
    const std::shared_ptr<WindowChannel>& Channel() const { return channel_; }
    // Waits up to `timeoutMs` for events (a picture or a title handed over
    // wakes it too), passes them on and presents what is new.
    void Pump(int timeoutMs);

private:
    void Handle(const SDL_Event& event, std::vector<WindowInput>& out);
    void ReleaseAllKeys(std::vector<WindowInput>& out);
    void ToggleFullscreen();
    void Present();

    static constexpr Uint8 kBorder = 24;
    WindowOptions options_;
    const KeyMap keys_;
    // Ctrl-C is hsim's: a second one must reach a call that does not
    // return, which SDL's own handler, read in the event pump, could not.
    Interrupts interrupts_;
    int scale_ = 1;
    std::unique_ptr<SdlVideo> video_;
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
    std::shared_ptr<WindowChannel> channel_;
    bool haveFrame_ = false;
    bool fullscreen_ = false;
    std::map<SDL_Scancode, uint16_t> held_;  // what each held key pressed
    std::optional<SDL_Scancode> rewindKey_;  // held: the key that holds the rewind
};

// SDL's video started: what opening a window needs before it knows the
// window, done on the main thread while the applet thread starts the
// graphics. Null with `error` set when there is no display to show on.
std::unique_ptr<SdlVideo> StartVideo(std::string* error) {
    if (!LoadSdl(error)) return nullptr;
    // The applet's GL context is the applet thread's; SDL must not make one
    // of its own current (under Xvfb, X then kills the process with
    // BadAccess), so no GL for the window surface and the software renderer.
    Sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Sdl().SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    Sdl().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour
    IgnoreSendEventsToGoneWindows();
    Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a runtime folder no Wayland server can be reached, and asking
    // for one only prints the client library's complaint (SDL_VIDEODRIVER
    // in the environment still wins over this).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!runtime || !*runtime) && !(wayland && wayland[0] == '/')) Sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
    constexpr const char* kNoDisplay = "no display to open a window on; use --headless";
    if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = kNoDisplay;
        return nullptr;
    }
    auto video = std::make_unique<SdlVideo>();
    video->active = true;
    // With no display SDL falls back to a driver that shows nothing: the run
    // would go on unseen for ever.
    const char* driver = Sdl().SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        *error = kNoDisplay;
        return nullptr;
    }
    return video;
}

bool WindowHost::Open(std::string* error) {
    scale_ = options_.scale > 0 ? options_.scale : FittingScale(options_.width, options_.height);
    const std::string title = options_.title.empty() ? "hsim" : options_.title;
    window_.reset(Sdl().SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   options_.width * scale_, options_.height * scale_, SDL_WINDOW_RESIZABLE));
    if (!window_) {
        *error = std::string("cannot create the window: ") + Sdl().SDL_GetError();
        return false;
    }
    // Below one window pixel a screen pixel no whole factor fits.
    Sdl().SDL_SetWindowMinimumSize(window_.get(), options_.width, options_.height);
    renderer_.reset(Sdl().SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) {
        *error = std::string("cannot create the window's renderer: ") + Sdl().SDL_GetError();
        return false;
    }
    texture_.reset(Sdl().SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                     options_.width, options_.height));
    if (!texture_) {
        *error = std::string("cannot create the window's texture: ") + Sdl().SDL_GetError();
        return false;
    }
    // The applet thread wakes the pump with an event of hsim's own (SDL's
    // queue may be pushed to from any thread).
    const Uint32 wake = Sdl().SDL_RegisterEvents(1);
    if (wake == static_cast<Uint32>(-1)) {
        *error = "cannot open a window: no SDL event left for its wake-ups";
        return false;
    }
    channel_ = std::make_shared<WindowChannel>(options_.width, options_.height, [wake] {
        SDL_Event event{};
        event.type = wake;
        Sdl().SDL_PushEvent(&event);
    });
    // The border around the picture: dark, but not the black of a night sky.
    Sdl().SDL_SetRenderDrawColor(renderer_.get(), kBorder, kBorder, kBorder, 255);
    Present();
    return true;
}

void WindowHost::Pump(int timeoutMs) {
    std::vector<WindowInput> inputs;
    SDL_Event event;
    int got = Sdl().SDL_WaitEventTimeout(&event, timeoutMs);
    while (got) {
        Handle(event, inputs);
        got = Sdl().SDL_PollEvent(&event);
    }
    channel_->Post(inputs);
    if (std::unique_ptr<Picture> picture = channel_->TakeToPresent()) {
        // The texture keeps its own copy: the picture goes back at once.
        Sdl().SDL_UpdateTexture(texture_.get(), nullptr, picture->image.rgb.data(), picture->image.width * 3);
        channel_->GiveBack(std::move(picture));
        haveFrame_ = true;
        Present();
    }
    if (const std::optional<std::string> title = channel_->TakeTitle()) Sdl().SDL_SetWindowTitle(window_.get(), title->c_str());
}

void WindowHost::Handle(const SDL_Event& event, std::vector<WindowInput>& out) {
    using Kind = WindowInput::Kind;
    // Closing the window or Escape asks the run to end; when the applet's
    // call does not return, the watchdog ends it as a hang.
    auto close = [&out] {
        out.push_back({Kind::kClose});
        Interrupts::WindowClosed();
    };
    switch (event.type) {
        case SDL_QUIT: close(); break;
        case SDL_KEYDOWN: {
            if (event.key.repeat) break;  // the handset sends one press per press
            const SDL_Keysym& key = event.key.keysym;
            if (key.sym == SDLK_ESCAPE) {
                close();
            } else if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
                ToggleFullscreen();  // the chord is the window's; Return alone is the applet's
            } else if (key.sym == SDLK_F12) {
                out.push_back({Kind::kScreenshot});
            } else if (key.sym == SDLK_F11) {
                out.push_back({Kind::kCapture});
            } else if (key.sym == SDLK_F3) {
                out.push_back({Kind::kFigures});
            } else if (key.sym == SDLK_p) {
                out.push_back({Kind::kPause});
            } else if (key.sym == SDLK_PERIOD) {
                out.push_back({Kind::kAdvance});
            } else if (const auto target = keys_.Find(key.sym, key.mod); target && target->host != HostAction::kNone) {
                // hsim's own keys: the applet never sees them.
                if (target->host == HostAction::kRewind) {
                    rewindKey_ = key.scancode;
                    out.push_back({Kind::kRewindOn});
                }
                if (target->host == HostAction::kSaveState) out.push_back({Kind::kSaveState});
                if (target->host == HostAction::kLoadState) out.push_back({Kind::kLoadState});
                if (target->host == HostAction::kRestart) out.push_back({Kind::kRestart});
            } else if (target && target->lifecycle) {
                out.push_back({Kind::kEvent, {target->lifecycle, 0, 0}});
            } else if (target && !held_.contains(key.scancode)) {
                held_[key.scancode] = target->key;
                out.push_back({Kind::kEvent, {PF_EVT_KEY_PRESS, target->key, 0}});
            }
            break;
        }
        case SDL_KEYUP: {
            if (rewindKey_ && event.key.keysym.scancode == *rewindKey_) {
                rewindKey_.reset();
                out.push_back({Kind::kRewindOff});
                break;
            }
            // Released as it was pressed, even if Shift changed in between.
            const auto it = held_.find(event.key.keysym.scancode);
            if (it != held_.end()) {
                out.push_back({Kind::kEvent, {PF_EVT_KEY_RELEASE, it->second, 0}});
                held_.erase(it);
            }
            break;
        }
        case SDL_WINDOWEVENT:
            // Keys let go while another window has the focus never come back.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAllKeys(out);
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                Present();
            break;
        default: break;
    }
}

void WindowHost::ReleaseAllKeys(std::vector<WindowInput>& out) {
    for (const auto& [scancode, code] : held_) out.push_back({WindowInput::Kind::kEvent, {PF_EVT_KEY_RELEASE, code, 0}});
    held_.clear();
    if (rewindKey_) out.push_back({WindowInput::Kind::kRewindOff});
    rewindKey_.reset();
}

void WindowHost::ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    if (Sdl().SDL_SetWindowFullscreen(window_.get(), fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        fullscreen_ = !fullscreen_;
}

void WindowHost::Present() {
    Sdl().SDL_RenderClear(renderer_.get());
    if (haveFrame_) {
        int width = 0, height = 0;
        Sdl().SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
        const SDL_Rect target = PictureRect(width, height, options_.width, options_.height);
        Sdl().SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &target);
    }
    Sdl().SDL_RenderPresent(renderer_.get());
}

// The applet thread's side, the front end the loop drives: it takes what
// the user did from the channel and hands the frames over. Pause, the
// screenshot, the GIF capture and the title's figures are kept here, with
// the frames and the log.
class WindowFrontEnd final : public FrontEnd {
public:
    WindowFrontEnd(const WindowOptions& options, std::shared_ptr<WindowChannel> channel);

    bool RealTime() const override { return true; }
    bool WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) override;
    bool WantsFrame(uint64_t) override { return true; }  // a window shows every frame
    void OnFrame(const Frame& frame) override;
    void ShowPicture(const RgbView& picture) override;
    bool Paused() const override { return paused_; }
    bool TakeFrameAdvance() override;
    HostCommand TakeCommand() override {
        if (commands_.empty()) return HostCommand::kNone;
        const HostCommand command = commands_.front();
        commands_.pop_front();
        return command;
    }
    bool Rewinding() const override { return rewinding_; }

protected:
    bool HasCommand() const override { return !commands_.empty(); }

private:
    void Apply(const WindowInput& input, std::vector<InputEvent>& out);
    // `image` to the window and for F12; false when it is not the screen's size.
    bool Show(const RgbView& image, uint64_t frame);
    std::string InShotDir(const char* name) const;
    void SaveScreenshot();
    void ToggleCapture();
    void TogglePause();
    void UpdateTitle();
    std::string HeapAndGLFigures() const;

    WindowOptions options_;
    std::shared_ptr<WindowChannel> channel_;
    bool quit_ = false;
    bool haveFrame_ = false;
    bool sizeMismatchLogged_ = false;
    RgbImage last_;  // what the window shows, for F12
    int screenshotNumber_ = 0;
    bool paused_ = false;
    int advances_ = 0;  // '.' presses while paused not yet run
    bool rewinding_ = false;
    std::deque<HostCommand> commands_;  // not yet carried out, oldest first
    std::unique_ptr<GifCapture> recording_;  // F11
    int captureNumber_ = 0;
    bool showFigures_ = false;  // F3
    uint64_t lastFrame_ = 0;
    std::vector<double> workMs_;  // the last frames' own times, oldest first
    // The title's figures, over about a second.
    uint64_t wakeCounter_ = 0;
    uint64_t periodStart_ = 0;
    int periodFrames_ = 0;
    double periodWorkMs_ = 0;
};

WindowFrontEnd::WindowFrontEnd(const WindowOptions& options, std::shared_ptr<WindowChannel> channel)
    : options_(options), channel_(std::move(channel)), last_(options.width, options.height) {
    periodStart_ = Sdl().SDL_GetPerformanceCounter();
    wakeCounter_ = periodStart_;
}

bool WindowFrontEnd::WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) {
    std::vector<WindowInput> inputs;
    channel_->Wait(std::chrono::milliseconds(std::clamp<int64_t>(timeoutMs, 0, INT_MAX)), inputs);
    for (const WindowInput& input : inputs) Apply(input, out);
    wakeCounter_ = Sdl().SDL_GetPerformanceCounter();
    return !quit_ && Interrupts::First() == 0;
}

void WindowFrontEnd::Apply(const WindowInput& input, std::vector<InputEvent>& out) {
    switch (input.kind) {
        case WindowInput::Kind::kEvent: out.push_back(input.event); break;
        case WindowInput::Kind::kClose: quit_ = true; break;
        case WindowInput::Kind::kScreenshot: SaveScreenshot(); break;
        case WindowInput::Kind::kCapture: ToggleCapture(); break;
        case WindowInput::Kind::kFigures:
            showFigures_ = !showFigures_;
            UpdateTitle();
            break;
        case WindowInput::Kind::kPause: TogglePause(); break;
        case WindowInput::Kind::kAdvance:
            if (paused_) ++advances_;
            break;
        case WindowInput::Kind::kRewindOn: rewinding_ = true; break;
        case WindowInput::Kind::kRewindOff: rewinding_ = false; break;
        case WindowInput::Kind::kSaveState: commands_.push_back(HostCommand::kSaveState); break;
        case WindowInput::Kind::kLoadState: commands_.push_back(HostCommand::kLoadState); break;
        case WindowInput::Kind::kRestart: commands_.push_back(HostCommand::kRestart); break;
    }
}

bool WindowFrontEnd::Show(const RgbView& image, uint64_t frame) {
    if (image.width != options_.width || image.height != options_.height) {
        if (!sizeMismatchLogged_)
            Log::Get().Printf("window: frame of %dx%d on a %dx%d screen not shown", image.width, image.height,
                              options_.width, options_.height);
        sizeMismatchLogged_ = true;
        return false;
    }
    const size_t row = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) std::memcpy(last_.MutableView().Row(y), image.Row(y), row);
    haveFrame_ = true;
    if (std::unique_ptr<Picture> picture = channel_->TakeToFill()) {
        picture->frame = frame;
        std::copy(last_.rgb.begin(), last_.rgb.end(), picture->image.rgb.begin());
        channel_->Hand(std::move(picture));
    }
    return true;
}

// An event handler's picture: in the window at once (and F12 saves it), not
// a frame of the F11 capture or the figures.
void WindowFrontEnd::ShowPicture(const RgbView& picture) { Show(picture, lastFrame_); }

void WindowFrontEnd::OnFrame(const Frame& frame) {
    if (!Show(frame.image, frame.index)) return;
    lastFrame_ = frame.index;
    if (recording_ && recording_->WantsFrame(frame.index)) recording_->OnFrame(frame);

    const uint64_t now = Sdl().SDL_GetPerformanceCounter();
    const double frequency = static_cast<double>(Sdl().SDL_GetPerformanceFrequency());
    ++periodFrames_;
    const double workMs = static_cast<double>(now - wakeCounter_) * 1000.0 / frequency;
    periodWorkMs_ += workMs;
    constexpr size_t kKeptTimes = 99;
    if (workMs_.size() == kKeptTimes) workMs_.erase(workMs_.begin());
    workMs_.push_back(workMs);
    // Paused, each frame is one step: the title follows at once.
    if (paused_ || static_cast<double>(now - periodStart_) >= frequency) UpdateTitle();
}

bool WindowFrontEnd::TakeFrameAdvance() {
    if (advances_ == 0) return false;
    --advances_;
    return true;
}

void WindowFrontEnd::TogglePause() {
    paused_ = !paused_;
    advances_ = 0;
    Log::Get().Printf(paused_ ? "window: paused (P goes on, '.' runs one frame)" : "window: going on");
    UpdateTitle();
}

void WindowFrontEnd::ToggleCapture() {
    if (recording_) {
        recording_->Finish();  // says where it went, or why not
        recording_.reset();
        return;
    }
    std::string path;
    std::error_code ec;
    do {
        char name[32];
        std::snprintf(name, sizeof name, "capture-%03d.gif", ++captureNumber_);
        path = InShotDir(name);
    } while (std::filesystem::exists(path, ec));
    // Timed by the wall clock: the GIF plays as the window showed it.
    recording_ = std::make_unique<GifCapture>(path, GifCaptureOptions{}, [] {
        return static_cast<int64_t>(Sdl().SDL_GetPerformanceCounter() * 1'000'000.0 /
                                    static_cast<double>(Sdl().SDL_GetPerformanceFrequency()));
    }, nullptr);
    Log::Get().Printf("window: capturing to %s (F11 again stops)", path.c_str());
}

// ", heap 25.1/29.5 KB, 0 allocs in frames, 150 GL calls" as far as known.
std::string WindowFrontEnd::HeapAndGLFigures() const {
    std::string text;
    char part[96];
    if (const LiveStats* live = options_.live) {
        std::snprintf(part, sizeof part, ", heap %.1f/%.1f KB, %llu allocs in frames", live->heapLiveBytes / 1024.0,
                      live->heapPeakBytes / 1024.0, static_cast<unsigned long long>(live->frameAllocations));
        text += part;
    }
    if (options_.graphics) {
        if (const std::optional<uint64_t> calls = options_.graphics->LastFrameGLCalls()) {
            std::snprintf(part, sizeof part, ", %llu GL calls", static_cast<unsigned long long>(*calls));
            text += part;
        } else {
            text += ", GL calls: run with --stats";
        }
    }
    return text;
}

void WindowFrontEnd::UpdateTitle() {
    const uint64_t now = Sdl().SDL_GetPerformanceCounter();
    const double seconds = static_cast<double>(now - periodStart_) / static_cast<double>(Sdl().SDL_GetPerformanceFrequency());
    const double fps = seconds > 0 ? periodFrames_ / seconds : 0;
    // The frame time is the applet's work: from the loop's wake-up to the
    // finished frame.
    const double ms = periodFrames_ ? periodWorkMs_ / periodFrames_ : 0;
    char figures[256];
    if (showFigures_) {
        std::vector<double> sorted = workMs_;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        std::snprintf(figures, sizeof figures, " - frame %llu, %.0f fps, last %.1f ms, median %.1f ms%s%s%s",
                      static_cast<unsigned long long>(lastFrame_), fps, workMs_.empty() ? 0 : workMs_.back(), median,
                      HeapAndGLFigures().c_str(), paused_ ? ", paused" : "", recording_ ? ", capturing" : "");
    } else {
        std::snprintf(figures, sizeof figures, " - %.0f fps, %.1f ms%s%s", fps, ms, paused_ ? ", paused" : "",
                      recording_ ? ", capturing" : "");
    }
    const std::string title = (options_.title.empty() ? std::string("hsim") : options_.title) + figures;
    channel_->SetTitle(title);
    periodStart_ = now;
    periodFrames_ = 0;
    periodWorkMs_ = 0;
}

std::string WindowFrontEnd::InShotDir(const char* name) const {
    return options_.shotDir.empty() ? std::string(name) : (std::filesystem::path(options_.shotDir) / name).string();
}

void WindowFrontEnd::SaveScreenshot() {
    if (!haveFrame_) {
        Log::Get().Printf("window: no frame to save yet");
        return;
    }
    std::string path;
    std::error_code ec;
    do {
        char name[32];
        std::snprintf(name, sizeof name, "screenshot-%03d.png", ++screenshotNumber_);
        path = InShotDir(name);
    } while (std::filesystem::exists(path, ec));
    std::string error;
    if (WritePng(path, last_.View(), &error))
        Log::Get().Printf("window: screenshot saved to %s", path.c_str());
    else
        Log::Get().Printf("window: screenshot not saved: %s", error.c_str());
}

// The main thread serves the window for the applet thread: it opens the
// window when asked and then pumps it until the run is over.
class MainThreadWindow final : public WindowOpener {
public:
    void Request(const WindowOptions& options) override {
        std::lock_guard lock(mutex_);
        if (requested_) return;
        requested_ = true;
        request_ = options;
        changed_.notify_all();
    }

    std::unique_ptr<FrontEnd> Open(const WindowOptions& options, std::string* error) override {
        Request(options);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return answered_; });
        answered_ = false;
        requested_ = false;
        if (!channel_) {
            if (error) *error = error_;
            return nullptr;
        }
        return std::make_unique<WindowFrontEnd>(options, channel_);
    }

    // On the applet thread once the run is over.
    void Finish() {
        std::shared_ptr<WindowChannel> channel;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            channel = channel_;
        }
        changed_.notify_all();
        if (channel) channel->WakeMain();
    }

    // On the main thread until Finish.
    void Serve() {
        // Started before the applet thread asks for the window: SDL's start
        // and the graphics' go on side by side.
        std::string videoError;
        std::unique_ptr<SdlVideo> video = StartVideo(&videoError);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return finished_ || request_; });
            if (finished_) return;
            const WindowOptions options = *request_;
            request_.reset();
            lock.unlock();
            std::string why;
            std::unique_ptr<WindowHost> host;
            if (!video && videoError.empty()) video = StartVideo(&videoError);  // a window asked for again
            if (!video) {
                why = videoError;
            } else if (options.width < 1 || options.height < 1 || options.scale < 0) {
                why = "bad window size or scale";
            } else {
                host = std::make_unique<WindowHost>(options, std::move(video));
                if (!host->Open(&why)) host.reset();
            }
            lock.lock();
            channel_ = host ? host->Channel() : nullptr;
            error_ = why;
            answered_ = true;
            changed_.notify_all();
            if (!host) continue;
            lock.unlock();
            // Woken by each picture, each title and the end of the run; the
            // slice only bounds a lost wake-up.
            while (!finished_.load()) host->Pump(100);
            return;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<WindowOptions> request_;
    bool requested_ = false;  // and not yet taken by Open
    bool answered_ = false;
    std::shared_ptr<WindowChannel> channel_;
    std::string error_;
    std::atomic<bool> finished_{false};
};

}  // namespace

int RunBesideWindow(const std::function<int(WindowOpener& opener)>& run) {
    // SDL's start asks libdbus for the session bus, and with no address
    // given libdbus starts one (dbus-launch --autolaunch, a bus daemon left
    // running after hsim). With none given, hsim gives its own process an
    // address of no known transport, which fails at once; set here, before
    // any other thread runs.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    MainThreadWindow window;
    int status = 0;
    std::thread applet([&] {
        status = run(window);
        window.Finish();
    });
    window.Serve();
    applet.join();
    return status;
}

}  // namespace hsim
