// The hand-off between the window's two threads. The main thread owns the
// window and its event pump; the applet thread runs the loop (every call
// into the applet and every GL call). What the user does goes from the main
// thread to the applet thread, in order; finished pictures go the other way.
// A picture is a unique_ptr moved from side to side, never shared: the
// applet thread fills one, hands it over, the main thread presents it and
// gives it back, so a picture is never written while it is presented.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/input_event.h"

namespace hsim {

// One thing the user did in the window.
struct WindowInput {
    enum class Kind {
        kEvent,       // a key or lifecycle event for the applet
        kClose,       // the window was closed, or Escape
        kScreenshot,  // F12
        kCapture,     // F11
        kFigures,     // F3
        kPause,       // P
        kAdvance,     // '.'
        kRewindOn,    // the rewind key pressed
        kRewindOff,   // and let go
        kSaveState,   // F7
        kLoadState,   // F9
        kRestart,     // F4
    };
    Kind kind;
    InputEvent event{};  // for kEvent
};

struct Picture {
    uint64_t frame = 0;
    RgbImage image;
};

class WindowChannel {
public:
    // Two pictures of `width` x `height`. `wakeMain` is called on the
    // applet thread after a picture or a title is handed over, so that the
    // main thread's wait for events ends.
    WindowChannel(int width, int height, std::function<void()> wakeMain);
    WindowChannel(const WindowChannel&) = delete;
    WindowChannel& operator=(const WindowChannel&) = delete;

    // The main thread's side.
    void Post(const std::vector<WindowInput>& inputs);
    // The picture handed over last, or null when there is none new.
    std::unique_ptr<Picture> TakeToPresent();
    void GiveBack(std::unique_ptr<Picture> picture);
    // The title set last, once.
    std::optional<std::string> TakeTitle();
    // No more wake-ups from here on (the window is going).
    void Close();

    // The applet thread's side.
    // Waits up to `timeout` (0: not at all) for input, then moves all that
    // came to `out`, oldest first; false when nothing came.
    bool Wait(std::chrono::milliseconds timeout, std::vector<WindowInput>& out);
    // A picture to fill: a free one, or else the one handed over that the
    // main thread has not taken yet (that frame is then not shown: the
    // newest picture wins). Null when the main thread holds the other.
    std::unique_ptr<Picture> TakeToFill();
    // Hands a filled picture over; one handed over before and not taken
    // yet is then not shown.
    void Hand(std::unique_ptr<Picture> picture);
    void SetTitle(std::string title);
    // Pictures taken back or replaced before the main thread took them.
    uint64_t Superseded() const;
    // Ends the main thread's wait for events (the run is over, say).
    void WakeMain();

private:

    mutable std::mutex mutex_;
    std::condition_variable inputCame_;
    std::deque<WindowInput> inputs_;
    std::vector<std::unique_ptr<Picture>> free_;
    std::unique_ptr<Picture> pending_;
    std::optional<std::string> title_;
    uint64_t superseded_ = 0;
    std::mutex wakeMutex_;  // Close against a wake-up under way
    bool closed_ = false;
    std::function<void()> wakeMain_;
};

}  // namespace hsim
