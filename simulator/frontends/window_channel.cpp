/*
 * Passes input one way and pictures and titles the other between two threads, under one mutex.
 * Pictures circulate through TakeToFill, Hand, TakeToPresent and GiveBack, then are free again. A
 * second mutex guards the wake-up callback, so that it runs without the first one held.
 */
#include "frontends/window_channel.h"

namespace hsim {

WindowChannel::WindowChannel(int width, int height, std::function<void()> wakeMain)
    : wakeMain_(std::move(wakeMain)) {
    for (int i = 0; i < 2; ++i) {
        auto picture = std::make_unique<Picture>();
        picture->image = RgbImage(width, height);
        free_.push_back(std::move(picture));
    }
}

void WindowChannel::Post(const std::vector<WindowInput>& inputs) {
    if (inputs.empty()) return;
    {
        std::lock_guard lock(mutex_);
        inputs_.insert(inputs_.end(), inputs.begin(), inputs.end());
    }
    // Notified after the lock is released, so the woken thread need not wait for it.
    inputCame_.notify_one();
}

std::unique_ptr<Picture> WindowChannel::TakeToPresent() {
    std::lock_guard lock(mutex_);
    return std::move(pending_);
}

void WindowChannel::GiveBack(std::unique_ptr<Picture> picture) {
    if (!picture) return;
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(picture));
}

std::optional<std::string> WindowChannel::TakeTitle() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> title = std::move(title_);
    // A moved-from optional still holds a value; without the reset the next call would return a
    // title again.
    title_.reset();
    return title;
}

void WindowChannel::Close() {
    // WakeMain holds this lock during the callback, so once Close returns no callback is running
    // and none will start.
    std::lock_guard lock(wakeMutex_);
    closed_ = true;
}

bool WindowChannel::Wait(std::chrono::milliseconds timeout, std::vector<WindowInput>& out) {
    std::unique_lock lock(mutex_);
    // The predicate covers input posted before the wait began, and spurious wake-ups.
    if (timeout.count() > 0) inputCame_.wait_for(lock, timeout, [this] { return !inputs_.empty(); });
    if (inputs_.empty()) return false;
    out.insert(out.end(), inputs_.begin(), inputs_.end());
    inputs_.clear();
    return true;
}

std::unique_ptr<Picture> WindowChannel::TakeToFill() {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
        std::unique_ptr<Picture> picture = std::move(free_.back());
        free_.pop_back();
        return picture;
    }
    // Moving pending_ out leaves it null, so TakeToPresent cannot get the picture while it is
    // being refilled.
    if (pending_) ++superseded_;
    return std::move(pending_);
}

void WindowChannel::Hand(std::unique_ptr<Picture> picture) {
    if (!picture) return;
    {
        std::lock_guard lock(mutex_);
        // The one not taken yet is not shown: the newest wins.
        if (pending_) {
            ++superseded_;
            free_.push_back(std::move(pending_));
        }
        pending_ = std::move(picture);
    }
    WakeMain();
}

void WindowChannel::SetTitle(std::string title) {
    {
        std::lock_guard lock(mutex_);
        title_ = std::move(title);
    }
    WakeMain();
}

uint64_t WindowChannel::Superseded() const {
    std::lock_guard lock(mutex_);
    return superseded_;
}

void WindowChannel::WakeMain() {
    std::lock_guard lock(wakeMutex_);
    if (!closed_ && wakeMain_) wakeMain_();
}

}  // namespace hsim
