/*
 * Copies the frames a run must leave as PNG files and queues the writing for a worker thread, then
 * passes each frame on to the next sink if that one wants it. Folder frames are queued as they
 * arrive; the screenshot is queued at the known last frame, or held as the newest candidate until
 * Finish. Worker failures are collected on the caller's side, so failed_ is set there only, while
 * dirFailed_ is shared by both threads. Finish belongs after the last OnFrame.
 */
#include "outputs/frame_capture.h"

#include <cstdio>

#include "common/log.h"
#include "loop/interrupts.h"
#include "outputs/png_file.h"

namespace hsim {

FrameCapture::FrameCapture(CaptureOptions options, FrameSink* next) : options_(std::move(options)), next_(next) {
    // A step of 0 would make the index % every tests divide by zero.
    if (options_.every == 0) options_.every = 1;
}

std::string FrameCapture::FramePath(const std::string& dir, uint64_t index) {
    // The longest name fits: 6 characters, 20 digits, 4 for the extension and the terminator make
    // 31. Index 7 gives frame-000007.png.
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(index));
    return dir + "/" + name;
}

bool FrameCapture::WantsScreenshot(uint64_t index) const {
    if (options_.screenshotPath.empty() || screenshotDone_) return false;
    // After an interrupt the frame being drawn may be the run's last.
    return !options_.lastFrame || index == *options_.lastFrame || Interrupts::Count() > 0;
}

bool FrameCapture::WantsFrame(uint64_t index) {
    const bool forDir = !options_.pngDir.empty() && !dirFailed_ && index % options_.every == 0;
    return forDir || WantsScreenshot(index) || (next_ && next_->WantsFrame(index));
}

bool FrameCapture::WantsFramesFrom(uint64_t index) {
    if (!options_.pngDir.empty() && !dirFailed_) return true;
    // The last frame's picture may be one presented long before it.
    if (!options_.screenshotPath.empty() && !screenshotDone_ &&
        (!options_.lastFrame || index <= *options_.lastFrame || Interrupts::Count() > 0))
        return true;
    return next_ && next_->WantsFramesFrom(index);
}

void FrameCapture::Fail(const std::string& message) {
    Log::Get().Line(message);
    failed_ = true;
}

void FrameCapture::ReportFailures() {
    for (const std::string& line : queue_.TakeFailures()) Fail(line);
}

void FrameCapture::WriteScreenshot(RgbImage image) {
    // Set when the job is queued, not when the file is written, so a failed write is reported but
    // not tried again.
    screenshotDone_ = true;
    queue_.Push(std::move(image), [path = options_.screenshotPath](const RgbImage& shot) {
        std::string error;
        return WritePng(path, shot.View(), &error) ? std::string() : "--screenshot: " + error;
    });
}

void FrameCapture::OnFrame(const Frame& frame) {
    ReportFailures();
    lastSeen_ = frame.index;
    if (!options_.pngDir.empty() && !dirFailed_ && frame.index % options_.every == 0) {
        queue_.Push(queue_.Copy(frame.image),
                    [this, path = FramePath(options_.pngDir, frame.index)](const RgbImage& image) {
                        // One line, and no more tries: the next would fail the same way.
                        if (dirFailed_) return std::string();
                        std::string error;
                        if (WritePng(path, image.View(), &error)) return std::string();
                        // Jobs already queued see this flag on the worker, and OnFrame sees it on
                        // the loop and stops copying.
                        dirFailed_ = true;
                        return "--png-dir: " + error;
                    });
    }
    if (WantsScreenshot(frame.index)) {
        // Only a planned last frame is final on arrival; any other candidate overwrites the held
        // one, as a later frame may replace it.
        if (options_.lastFrame && frame.index == *options_.lastFrame) WriteScreenshot(queue_.Copy(frame.image));
        else EncodeQueue::CopyInto(frame.image, &held_);
    }
    if (next_ && next_->WantsFrame(frame.index)) next_->OnFrame(frame);
    // An interrupt that came while this frame was on its way makes it the
    // last one drawn: keep it for the screenshot.
    if (!options_.screenshotPath.empty() && !screenshotDone_ && options_.lastFrame && Interrupts::Count() > 0)
        EncodeQueue::CopyInto(frame.image, &held_);
}

bool FrameCapture::Finish(std::optional<RgbView> cutShort) {
    if (!options_.screenshotPath.empty() && !screenshotDone_) {
        // A held frame goes before cutShort, which is used only when OnFrame kept nothing.
        if (!held_.rgb.empty()) {
            WriteScreenshot(std::move(held_));
            held_ = RgbImage();
        } else if (cutShort) {
            WriteScreenshot(queue_.Copy(*cutShort));
        } else if (options_.lastFrame) {
            Fail("--screenshot: frame " + std::to_string(*options_.lastFrame) + " was never drawn (the last was " +
                 std::to_string(lastSeen_) + "); " + options_.screenshotPath + " not written");
        } else {
            Fail("--screenshot: no frame was drawn; " + options_.screenshotPath + " not written");
        }
    }
    // Wait first, then collect: jobs still running could add failures after an earlier look.
    if (!queue_.Finish()) failed_ = true;
    ReportFailures();
    return !failed_;
}

}  // namespace hsim
