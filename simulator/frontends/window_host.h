// The window's main-thread side: SDL's video, the window, its renderer and
// texture, and the event pump. The screen is shown scaled by a whole factor
// (the window may be resized or made fullscreen: the largest whole factor
// that fits, a dark border around it), the keyboard read as the handset's
// keys. It never calls into the applet or GL and never writes the log (the
// log is the applet thread's); what the user does goes to the applet thread
// through the channel (frontends/window_channel.h).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/window_channel.h"
#include "inputs/key_map.h"
#include "inputs/sdl_library.h"
#include "loop/interrupts.h"
#include "loop/run_stats.h"
#include "objects/graphics.h"

namespace hsim {

struct WindowOptions {
    int width = 240, height = 320;
    int scale = 0; /* 0: largest that fits the desktop */
    std::string title;
    const KeyMap* keys = nullptr;  // null: the default map; outlives the window
    // What F3 adds to the title: the loop's live figures, and the GL calls of
    // the last frame when they are counted (either may be null).
    const LiveStats* live = nullptr;
    const Graphics* graphics = nullptr;
    std::string shotDir;  // where F12 and F11 write; empty: the current folder
};

// SDL's functions, once the window has loaded it (StartVideo).
const SdlLibrary& Sdl();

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

// SDL's video started: what opening a window needs before it knows the
// window, done on the main thread while the applet thread starts the
// graphics. Null with `error` set when there is no display to show on.
std::unique_ptr<SdlVideo> StartVideo(std::string* error);

class WindowHost {
public:
    // The key map is copied: the run that owns it may be over while the
    // window still pumps.
    // `video` is SDL's video, started (StartVideo).
    WindowHost(const WindowOptions& options, std::unique_ptr<SdlVideo> video);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    bool Open(std::string* error);
    const std::shared_ptr<WindowChannel>& Channel() const { return channel_; }
    // Waits up to `timeoutMs` for events (a picture or a title handed over
    // wakes it too), passes them on and presents what is new.
    void Pump(int timeoutMs);

private:
    struct WindowDeleter {
        void operator()(SDL_Window* w) const { Sdl().SDL_DestroyWindow(w); }
    };
    struct RendererDeleter {
        void operator()(SDL_Renderer* r) const { Sdl().SDL_DestroyRenderer(r); }
    };
    struct TextureDeleter {
        void operator()(SDL_Texture* t) const { Sdl().SDL_DestroyTexture(t); }
    };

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

}  // namespace hsim
