/*
 * Runs jobs one by one on a worker thread that the first Push starts. Pixels go from Copy, in a
 * pooled buffer, through Push to Work, which runs the job with the lock released and then returns
 * the buffer to the pool. One mutex guards the queue, the pool, the flags and the failure lines;
 * wake_ signals the worker, settled_ signals whoever waits in Push or Finish.
 */
#include "outputs/encode_queue.h"

#include <cstring>
#include <exception>
#include <utility>

namespace hsim {

// A depth of 0 becomes 1: Push waits for fewer than depth_ queued entries, which could never hold
// at 0.
EncodeQueue::EncodeQueue(size_t depth) : depth_(depth == 0 ? 1 : depth) {}

EncodeQueue::~EncodeQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void EncodeQueue::CopyInto(RgbView view, RgbImage* image) {
    image->width = view.width;
    image->height = view.height;
    const size_t row = static_cast<size_t>(view.width) * 3;
    image->rgb.resize(row * view.height);
    for (int y = 0; y < view.height; ++y) std::memcpy(image->rgb.data() + y * row, view.Row(y), row);
}

RgbImage EncodeQueue::Copy(RgbView view) {
    RgbImage image;
    {
        std::lock_guard lock(mutex_);
        if (!pool_.empty()) {
            image.rgb = std::move(pool_.back());
            pool_.pop_back();
        }
    }
    CopyInto(view, &image);
    return image;
}

void EncodeQueue::Push(RgbImage frame, Job job) {
    std::unique_lock lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    // The running job has left the queue and does not count: at depth 4, four frames can wait
    // while a fifth is being encoded.
    settled_.wait(lock, [this] { return queued_.size() < depth_; });
    queued_.push_back({std::move(frame), std::move(job)});
    lock.unlock();
    wake_.notify_one();
}

void EncodeQueue::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (queued_.empty()) return;  // stopping, and nothing is left
        Entry entry = std::move(queued_.front());
        queued_.pop_front();
        // Set under the same lock as the pop, so Finish cannot see an empty queue and an idle
        // worker while this job is still to run.
        running_ = true;
        lock.unlock();
        settled_.notify_all();  // room for the next frame
        std::string failure;
        try {
            failure = entry.job(entry.frame);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Destroys what the job captured before running_ is cleared, so none of it is left once
        // Finish returns.
        entry.job = nullptr;
        lock.lock();
        running_ = false;
        if (!failure.empty()) {
            anyFailed_ = true;
            failures_.push_back(std::move(failure));
        }
        // The frames in the queue, one in a job and one held by its sink
        // are all a run needs at once.
        if (entry.frame.rgb.capacity() != 0 && pool_.size() < depth_ + 2) pool_.push_back(std::move(entry.frame.rgb));
        settled_.notify_all();
    }
}

std::vector<std::string> EncodeQueue::TakeFailures() {
    std::lock_guard lock(mutex_);
    // Empties the list but leaves anyFailed_ set: Finish still answers false after the lines were
    // taken.
    return std::exchange(failures_, {});
}

bool EncodeQueue::Finish() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return queued_.empty() && !running_; });
    return !anyFailed_;
}

}  // namespace hsim
