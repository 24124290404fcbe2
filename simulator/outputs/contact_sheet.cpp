#include "outputs/contact_sheet.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/log.h"
#include "loop/interrupts.h"
#include "outputs/png_file.h"
#include "text/text_renderer.h"

namespace hsim {

// Averages each 2x2 block per colour channel. An odd last row or column is left out: a width of
// 241 gives 120.
RgbImage HalfSize(RgbView image) {
    RgbImage out(image.width / 2, image.height / 2);
    const MutableRgbView half = out.MutableView();
    for (int y = 0; y < half.height; ++y) {
        const uint8_t* top = image.Row(2 * y);
        const uint8_t* bottom = image.Row(2 * y + 1);
        uint8_t* dst = half.Row(y);
        for (int x = 0; x < out.width * 3; ++x) {
            // For x = 4 this gives c = 1 and px = 7, the green byte of source pixel 2; px + 3 is
            // the green of pixel 3.
            const int c = x % 3, px = (x / 3) * 6 + c;
            // Adding 2 rounds to nearest: a sum of 10 gives 3, not 2.
            dst[x] = static_cast<uint8_t>((top[px] + top[px + 3] + bottom[px] + bottom[px + 3] + 2) / 4);
        }
    }
    return out;
}

ContactSheet::ContactSheet(std::string path, std::optional<uint64_t> lastFrame, FrameSink* next, int count,
                           int columns)
    : path_(std::move(path)), lastFrame_(lastFrame), next_(next), count_(count), columns_(columns) {}

// With the last frame known: frames k * last / count for k = 1 .. count.
bool ContactSheet::Chosen(uint64_t index) const {
    if (!lastFrame_) return true;
    const uint64_t last = *lastFrame_;
    // With last = 100 and count = 8 this picks 12, 25, 37 and so on up to 100. A short run repeats
    // values, and the lower limit of 1 turns a result of 0 into frame 1.
    for (int k = 1; k <= count_; ++k)
        if (std::max<uint64_t>(1, last * static_cast<uint64_t>(k) / static_cast<uint64_t>(count_)) == index)
            return true;
    return false;
}

bool ContactSheet::WantsFrame(uint64_t index) {
    // After an interrupt any frame may be the run's last.
    return Chosen(index) || index % stride_ == 0 || Interrupts::Count() > 0 || (next_ && next_->WantsFrame(index));
}

bool ContactSheet::WantsFramesFrom(uint64_t index) {
    // A chosen frame's picture may be one presented before it.
    if (!lastFrame_ || index <= *lastFrame_ || Interrupts::Count() > 0) return true;
    return next_ && next_->WantsFramesFrom(index);
}

// Keeps at most twice the sheet's frames by dropping every other one; the
// run's first frame stays, for the sheet starts with it.
void ContactSheet::Thin() {
    std::vector<Thumb> thinned;
    for (size_t i = 0; i < kept_.size(); ++i)
        if (i == 0 || kept_[i].index % (stride_ * 2) == 0) thinned.push_back(std::move(kept_[i]));
    kept_ = std::move(thinned);
    stride_ *= 2;
}

void ContactSheet::Keep(const Frame& frame) {
    // A copy of its own, so the newest picture survives when Thin drops that frame from kept_.
    newest_ = Thumb{frame.index, HalfSize(frame.image)};
    if (frame.index % stride_ == 0) kept_.push_back(*newest_);
    if (kept_.size() > static_cast<size_t>(2 * count_)) Thin();
}

void ContactSheet::OnFrame(const Frame& frame) {
    if (!lastFrame_) {
        Keep(frame);
    } else {
        // A frame index that arrives twice in a row is stored once.
        if (Chosen(frame.index) && (planned_.empty() || planned_.back().index != frame.index))
            planned_.push_back({frame.index, HalfSize(frame.image)});
        if (frame.index % stride_ == 0 || Interrupts::Count() > 0) Keep(frame);
    }
    if (next_ && next_->WantsFrame(frame.index)) next_->OnFrame(frame);
    // An interrupt that came while the frame went on makes it the last.
    if (lastFrame_ && Interrupts::Count() > 0 && (!newest_ || newest_->index != frame.index)) Keep(frame);
}

bool ContactSheet::Finish() {
    std::vector<const Thumb*> shown;
    if (lastFrame_ && !planned_.empty() && planned_.back().index == *lastFrame_) {
        for (const auto& t : planned_) shown.push_back(&t);
    } else {
        // Unknown length, or a run that ended before its planned last frame.
        // Spread over what was kept, from the first frame to the newest.
        const size_t slots = static_cast<size_t>(count_) - (newest_ ? 1 : 0);
        for (size_t k = 0; k < slots && !kept_.empty(); ++k) {
            const size_t i = k * kept_.size() / slots;
            if (newest_ && kept_[i].index == newest_->index) continue;
            if (shown.empty() || shown.back() != &kept_[i]) shown.push_back(&kept_[i]);
        }
        if (newest_) shown.push_back(&*newest_);
    }
    if (shown.empty()) {
        Log::Get().Line("--contact-sheet: no frame was drawn; " + path_ + " not written");
        return false;
    }
    constexpr int kGap = 4;
    const int w = shown.front()->image.width, h = shown.front()->image.height;
    const int columns = std::min<int>(columns_, static_cast<int>(shown.size()));
    const int rows = static_cast<int>((shown.size() + columns - 1) / columns);
    RgbImage sheet(columns * (w + kGap) + kGap, rows * (h + kGap) + kGap);
    std::fill(sheet.rgb.begin(), sheet.rgb.end(), uint8_t{40});
    // Each tile says which frame it is; without a font the tiles go bare.
    std::string fontError;
    const std::unique_ptr<TextRenderer> labels = TextRenderer::Create(h, &fontError);
    for (size_t n = 0; n < shown.size(); ++n) {
        const int x0 = kGap + static_cast<int>(n % columns) * (w + kGap);
        const int y0 = kGap + static_cast<int>(n / columns) * (h + kGap);
        for (int y = 0; y < h; ++y)
            std::copy_n(shown[n]->image.View().Row(y), w * 3, sheet.MutableView().Pixel(x0, y0 + y));
        if (labels) {
            const std::string number = "#" + std::to_string(shown[n]->index);
            const MutableRgbView tile{sheet.MutableView().Pixel(x0, y0), w, h, sheet.MutableView().pitch};
            labels->Draw(tile, 2, h - labels->LineHeight() - 1, std::u16string(number.begin(), number.end()));
        }
    }
    std::string error;
    if (!WritePng(path_, sheet.View(), &error)) {
        Log::Get().Line("--contact-sheet: " + error);
        return false;
    }
    return true;
}

}  // namespace hsim
