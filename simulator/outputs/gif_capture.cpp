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

GifCapture::~GifCapture() { Finish(); }

bool GifCapture::Chosen(uint64_t index) const { return !failed_ && !finished_ && index % options_.every == 0; }

bool GifCapture::WantsFrame(uint64_t index) { return Chosen(index) || (next_ && next_->WantsFrame(index)); }

bool GifCapture::WantsFramesFrom(uint64_t index) {
    return (!failed_ && !finished_) || (next_ && next_->WantsFramesFrom(index));
}

int GifCapture::NextDelayCs(int64_t fromUs, int64_t toUs) {
    shownUs_ += std::max<int64_t>(0, toUs - fromUs);
    const int64_t dueCs = (shownUs_ + 5000) / 10000;
    const int64_t delay = std::clamp<int64_t>(dueCs - delaysCs_, kMinDelayCs, 65535);
    delaysCs_ += delay;
    return static_cast<int>(delay);
}

void GifCapture::Fail(const std::string& message) {
    Log::Get().Line("capture: " + message);
    failed_ = true;
    pending_.reset();
    encoder_.reset();
}

void GifCapture::Write(int delayCs) {
    std::string error;
    if (!encoder_) {
        encoder_ = GifEncoder::Create(path_, pending_->width, pending_->height, &error);
        if (!encoder_) return Fail(error);
    }
    if (!encoder_->Add(*pending_, delayCs, &error)) return Fail(error);
    lastDelayCs_ = delayCs;
    ++written_;
}

void GifCapture::OnFrame(const Frame& frame) {
    if (Chosen(frame.index)) {
        const int64_t now = clock_ ? clock_() : 0;
        if (pending_) Write(NextDelayCs(pendingUs_, now));
        if (!failed_) {
            const RgbView image = frame.image;
            pending_ = options_.halfSize && image.width >= 2 && image.height >= 2 ? HalfSize(image)
                                                                                  : RgbImage::CopyOf(image);
            pendingUs_ = now;
        }
    }
    if (next_ && next_->WantsFrame(frame.index)) next_->OnFrame(frame);
}

bool GifCapture::Finish() {
    if (finished_) return !failed_;
    finished_ = true;
    if (failed_) return false;
    // The last frame has no successor to time it: it stays as long as the
    // one before.
    if (pending_) Write(lastDelayCs_);
    pending_.reset();
    if (failed_) return false;
    if (!encoder_) {
        Log::Get().Line("capture: no frame was drawn; " + path_ + " not written");
        return false;
    }
    std::string error;
    if (!encoder_->Close(&error)) {
        Fail(error);
        return false;
    }
    Log::Get().Printf("capture: %llu frame(s) written to %s", static_cast<unsigned long long>(written_),
                      path_.c_str());
    return true;
}

}  // namespace hsim
