// The window's main-thread side (frontends/window_host.h).
#include "frontends/window_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frontends/x_errors.h"
#include "platform/platform.h"

namespace hsim {

const SdlLibrary& Sdl() { return *LoadSdl(nullptr); }

namespace {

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

}  // namespace

WindowHost::WindowHost(const WindowOptions& options, std::unique_ptr<SdlVideo> video)
    : options_(options), keys_(options.keys ? *options.keys : KeyMap::Default()), video_(std::move(video)) {
    options_.keys = nullptr;
    options_.live = nullptr;
    options_.graphics = nullptr;
}

WindowHost::~WindowHost() {
    if (channel_) channel_->Close();
}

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

}  // namespace hsim
