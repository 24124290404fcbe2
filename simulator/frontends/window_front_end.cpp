// The window's applet-thread side (frontends/window_front_end.h).
#include "frontends/window_front_end.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/log.h"
#include "loop/interrupts.h"
#include "loop/run_stats.h"
#include "outputs/png_file.h"

namespace hsim {

// Turns what the user did in the window into events, flags and queued commands for the loop, and
// passes the loop's frames back as pictures. Inputs come in through WaitEvents, which hands them
// to Apply in order. Pictures come in through OnFrame, ShowPicture or ShowRestored, which all go
// through Show; it keeps its own copy in last_, so a screenshot needs nothing from the channel.
// Frame times run from the end of WaitEvents to OnFrame, and UpdateTitle turns them into the title
// and starts a new period. SDL must be loaded before construction, since its counter is read here.
WindowFrontEnd::WindowFrontEnd(const WindowOptions& options, std::shared_ptr<WindowChannel> channel)
    : options_(options), channel_(std::move(channel)), last_(options.width, options.height) {
    periodStart_ = Sdl().SDL_GetPerformanceCounter();
    wakeCounter_ = periodStart_;
}

bool WindowFrontEnd::WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) {
    std::vector<WindowInput> inputs;
    // A negative timeout becomes 0 and one above INT_MAX is cut to INT_MAX.
    channel_->Wait(std::chrono::milliseconds(std::clamp<int64_t>(timeoutMs, 0, INT_MAX)), inputs);
    for (const WindowInput& input : inputs) Apply(input, out);
    // Read after the wait and after the inputs are applied, so neither idle time nor writing a
    // screenshot counts as the next frame's work.
    wakeCounter_ = Sdl().SDL_GetPerformanceCounter();
    // `out` may hold events even when this is false: inputs that came along with a close are still
    // applied.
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
            // A step asked for while running is dropped, or it would be left over for the next
            // pause.
            if (paused_) ++advances_;
            break;
        case WindowInput::Kind::kRewindOn: rewinding_ = true; break;
        case WindowInput::Kind::kRewindOff: rewinding_ = false; break;
        // Queued rather than carried out here; TakeCommand gives the loop one at a time.
        case WindowInput::Kind::kSaveState: commands_.push_back(HostCommand::kSaveState); break;
        case WindowInput::Kind::kLoadState: commands_.push_back(HostCommand::kLoadState); break;
        case WindowInput::Kind::kRestart: commands_.push_back(HostCommand::kRestart); break;
    }
}

bool WindowFrontEnd::Show(const RgbView& image, uint64_t frame) {
    // last_ and the channel's pictures are sized from the options, so the copies below rely on
    // this check coming first.
    if (image.width != options_.width || image.height != options_.height) {
        if (!sizeMismatchLogged_)
            Log::Get().Printf("window: frame of %dx%d on a %dx%d screen not shown", image.width, image.height,
                              options_.width, options_.height);
        sizeMismatchLogged_ = true;
        return false;
    }
    // Three bytes a pixel: a 240 pixel wide screen has rows of 720 bytes. Copying by rows means
    // the source's rows need not lie next to each other.
    const size_t row = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) std::memcpy(last_.MutableView().Row(y), image.Row(y), row);
    haveFrame_ = true;
    // With no picture to fill, the window misses this frame, but last_ already has it and the
    // result is still true.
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

// A state's frame: the frame on show from now on, in the window and for
// F12 and the title, but not one of the F11 capture's or the figures'.
void WindowFrontEnd::ShowRestored(const Frame& frame) {
    if (!Show(frame.image, frame.index)) return;
    lastFrame_ = frame.index;
    // While running, a later OnFrame renews the title; paused, none may come, and the old frame
    // number would stay.
    if (paused_) UpdateTitle();
}

void WindowFrontEnd::OnFrame(const Frame& frame) {
    // A frame of the wrong size is neither captured nor counted.
    if (!Show(frame.image, frame.index)) return;
    lastFrame_ = frame.index;
    if (recording_ && recording_->WantsFrame(frame.index)) recording_->OnFrame(frame);

    const uint64_t now = Sdl().SDL_GetPerformanceCounter();
    const double frequency = static_cast<double>(Sdl().SDL_GetPerformanceFrequency());
    ++periodFrames_;
    const double workMs = static_cast<double>(now - wakeCounter_) * 1000.0 / frequency;
    periodWorkMs_ += workMs;
    constexpr size_t kKeptTimes = 99;
    // The oldest time goes before the new one is added, so the list never exceeds 99.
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
    // Steps not yet run are forgotten on pausing and on going on alike.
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
    const std::string path = NextFreeShot("capture", ".gif", &captureNumber_);
    // Timed by the wall clock: the GIF plays as the window showed it.
    recording_ = std::make_unique<GifCapture>(path, GifCaptureOptions{}, [] {
        // Counter ticks to microseconds: at 1000000000 ticks a second, 2500000 ticks give 2500.
        // The product is a double, so it cannot wrap as a 64-bit integer would.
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
        // No value means the calls are not counted, which is different from a count of 0.
        if (const std::optional<uint64_t> calls = options_.graphics->LastFrameGLCalls()) {
            std::snprintf(part, sizeof part, ", %llu GL calls", static_cast<unsigned long long>(*calls));
            text += part;
        } else {
            text += ", GL calls: run with --stats";
        }
    }
    return text;
}

// Each call also ends the measuring period, so a pause or F3 shortens the one under way. Thirty
// frames in 1.2 seconds show as 25 fps.
void WindowFrontEnd::UpdateTitle() {
    const uint64_t now = Sdl().SDL_GetPerformanceCounter();
    const double seconds = static_cast<double>(now - periodStart_) / static_cast<double>(Sdl().SDL_GetPerformanceFrequency());
    const double fps = seconds > 0 ? periodFrames_ / seconds : 0;
    // The frame time is the applet's work: from the loop's wake-up to the
    // finished frame.
    const double ms = periodFrames_ ? periodWorkMs_ / periodFrames_ : 0;
    char figures[256];
    if (showFigures_) {
        // Sorted as a copy: workMs_ must stay in order of arrival, as its back is the last time
        // and its front the next to drop.
        std::vector<double> sorted = workMs_;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0 : Median(sorted);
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

std::string WindowFrontEnd::NextFreeShot(const char* stem, const char* extension, int* number) const {
    std::string path;
    std::error_code ec;
    // The number goes up before each try: from 0, with 001 and 002 taken, the result is 003 and
    // `*number` stays at 3 for the next search. An error from exists counts as not there, which
    // ends the loop instead of throwing.
    do {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%03d%s", stem, ++*number, extension);
        path = options_.shotDir.empty() ? std::string(name) : (std::filesystem::path(options_.shotDir) / name).string();
    } while (std::filesystem::exists(path, ec));
    return path;
}

void WindowFrontEnd::SaveScreenshot() {
    if (!haveFrame_) {
        Log::Get().Printf("window: no frame to save yet");
        return;
    }
    // A failed write still uses up its number.
    const std::string path = NextFreeShot("screenshot", ".png", &screenshotNumber_);
    std::string error;
    if (WritePng(path, last_.View(), &error))
        Log::Get().Printf("window: screenshot saved to %s", path.c_str());
    else
        Log::Get().Printf("window: screenshot not saved: %s", error.c_str());
}

}  // namespace hsim
