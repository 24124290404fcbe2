/*
 * Holds each chosen frame until the next one shows how long it stayed up, then hands it with that
 * delay to the worker, which encodes it. The pending frame and the timing sums belong to the
 * calling thread, the encoder and the halved image to the worker's jobs. Failures return as lines
 * through the queue; the first one sets failed_, after which no frame is chosen. Finish sends the
 * last frame and then a job that closes the file.
 */
#include "outputs/gif_capture.h"

#include <algorithm>

#include "common/log.h"
#include "outputs/contact_sheet.h"

namespace hsim {
namespace {

constexpr int kMinDelayCs = 2;

}  // namespace

GifCapture::GifCapture(std::string path, GifCaptureOptions options, CaptureClock clock, FrameSink* next)
    : path_(std::move(path)), options_(options), clock_(std::move(clock)), next_(next) {
    if (options_.every == 0) options_.every = 1;
}

// If Finish was called before, this second call returns at once.
GifCapture::~GifCapture() { Finish(); }

bool GifCapture::Chosen(uint64_t index) const { return !failed_ && !finished_ && index % options_.every == 0; }

bool GifCapture::WantsFrame(uint64_t index) { return Chosen(index) || (next_ && next_->WantsFrame(index)); }

bool GifCapture::WantsFramesFrom(uint64_t index) {
    return (!failed_ && !finished_) || (next_ && next_->WantsFramesFrom(index));
}

int GifCapture::NextDelayCs(int64_t fromUs, int64_t toUs) {
    shownUs_ += std::max<int64_t>(0, toUs - fromUs);
    // Each delay is the rounded total minus what was already given out. Frames 33,333 us apart get
    // 3, 4 and 3, together 10 for 0.1 s. A delay raised to the minimum is in the sum as well, so
    // later, longer frames make up for it.
    const int64_t dueCs = (shownUs_ + 5000) / 10000;
    const int64_t delay = std::clamp<int64_t>(dueCs - delaysCs_, kMinDelayCs, 65535);
    delaysCs_ += delay;
    return static_cast<int>(delay);
}

void GifCapture::Fail(const std::string& message) {
    Log::Get().Line(message);
    failed_ = true;
    pending_.reset();
}

void GifCapture::ReportFailures() {
    // A failed frame leaves nothing of the file, so one line says it all.
    for (const std::string& line : queue_.TakeFailures())
        if (!failed_) Fail(line);
}

std::string GifCapture::Encode(const RgbImage& frame, int delayCs) {
    if (encoderFailed_) return {};
    const RgbImage* image = &frame;
    // An image one pixel wide or high keeps its full size, as half of it would be nothing.
    if (options_.halfSize && frame.width >= 2 && frame.height >= 2) {
        half_ = HalfSize(frame.View());
        image = &half_;
    }
    std::string error;
    // Created with the first frame, because only then is the size after halving known.
    if (!encoder_) encoder_ = GifEncoder::Create(path_, image->width, image->height, &error, {options_.dither});
    if (!encoder_ || !encoder_->Add(*image, delayCs, &error)) {
        encoderFailed_ = true;
        encoder_.reset();  // leaves no half file
        return "capture: " + error;
    }
    ++written_;
    return {};
}

void GifCapture::Write(int delayCs) {
    queue_.Push(std::move(*pending_), [this, delayCs](const RgbImage& frame) { return Encode(frame, delayCs); });
    pending_.reset();
    lastDelayCs_ = delayCs;
    ++handed_;
}

void GifCapture::OnFrame(const Frame& frame) {
    ReportFailures();
    if (Chosen(frame.index)) {
        // Without a clock all times are 0, and each delay comes out as the minimum.
        const int64_t now = clock_ ? clock_() : 0;
        // The held frame must be queued before the new one takes its place.
        if (pending_) Write(NextDelayCs(pendingUs_, now));
        pending_ = queue_.Copy(frame.image);
        pendingUs_ = now;
    }
    if (next_ && next_->WantsFrame(frame.index)) next_->OnFrame(frame);
}

bool GifCapture::Finish() {
    if (finished_) return !failed_;
    finished_ = true;
    ReportFailures();
    if (failed_) return false;
    // The last frame has no successor to time it: it stays as long as the
    // one before.
    if (pending_) Write(lastDelayCs_);
    if (handed_ == 0) {
        Log::Get().Line("capture: no frame was drawn; " + path_ + " not written");
        return false;
    }
    // Closing is queued as a job with an empty frame, so it runs after all the frames and on the
    // thread that uses the encoder.
    queue_.Push({}, [this](const RgbImage&) {
        std::string error;
        if (encoderFailed_ || !encoder_ || encoder_->Close(&error)) return std::string();
        encoderFailed_ = true;
        return "capture: " + error;
    });
    // The result can be ignored: a failed job also leaves a line, and ReportFailures turns that
    // into failed_.
    queue_.Finish();
    ReportFailures();
    if (failed_) return false;
    Log::Get().Printf("capture: %llu frame(s) written to %s", static_cast<unsigned long long>(written_.load()),
                      path_.c_str());
    return true;
}

}  // namespace hsim
