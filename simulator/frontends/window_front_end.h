// The window's applet-thread side, the front end the loop drives: it takes
// what the user did from the channel (frontends/window_channel.h) and hands
// the frames over. Pause, the screenshot (F12), the GIF capture (F11) and
// the title's figures (F3) are kept here, with the frames and the log.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frontends/window_channel.h"
#include "frontends/window_host.h"
#include "loop/front_end.h"
#include "outputs/gif_capture.h"

namespace hsim {

class WindowFrontEnd final : public FrontEnd {
public:
    WindowFrontEnd(const WindowOptions& options, std::shared_ptr<WindowChannel> channel);

    bool RealTime() const override { return true; }
    bool WaitEvents(int64_t timeoutMs, std::vector<InputEvent>& out) override;
    bool WantsFrame(uint64_t) override { return true; }  // a window shows every frame
    void OnFrame(const Frame& frame) override;
    void ShowPicture(const RgbView& picture) override;
    void ShowRestored(const Frame& frame) override;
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
    // The first of `stem`-NNN`extension` in the shot folder, counting on
    // from `*number`, that is not there yet.
    std::string NextFreeShot(const char* stem, const char* extension, int* number) const;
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

}  // namespace hsim
