// A worker thread for a capture's slow part (encoding a frame, writing its
// file), so that the frame loop only copies the frame. The queue is bounded:
// while `depth` jobs wait, Push waits for the worker, so no frame is dropped
// and the memory held does not grow with the run. Jobs run one at a time, in
// the order they were pushed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/image.h"

namespace hsim {

class EncodeQueue {
public:
    // A job's work on its frame, on the worker: empty when done, otherwise
    // the one line that says what failed.
    using Job = std::function<std::string(const RgbImage& frame)>;

    static constexpr size_t kDefaultDepth = 4;

    explicit EncodeQueue(size_t depth = kDefaultDepth);
    // Runs what is still queued, then ends the worker.
    ~EncodeQueue();
    EncodeQueue(const EncodeQueue&) = delete;
    EncodeQueue& operator=(const EncodeQueue&) = delete;

    // A copy of `view` in a buffer of the queue's own: a frame's pixels are
    // the graphics' only while it is being handed on. Buffers come back to
    // a small pool when their job is done, so a run does not allocate one
    // a frame.
    RgbImage Copy(RgbView view);
    // Copies `view` into `image`, keeping its storage when large enough.
    static void CopyInto(RgbView view, RgbImage* image);

    // Queues `job` on `frame` (which may be empty); waits first while
    // `depth` jobs are already waiting. The worker starts with the first.
    void Push(RgbImage frame, Job job);

    // The lines of the jobs that failed since the last call, in order.
    std::vector<std::string> TakeFailures();
    // Waits until every job pushed so far has run. False when any job has
    // failed since the queue was made.
    bool Finish();

private:
    struct Entry {
        RgbImage frame;
        Job job;
    };
    void Work();

    const size_t depth_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the worker: a job came, or the end
    std::condition_variable settled_;  // the loop: room in the queue, or all done
    std::deque<Entry> queued_;
    bool running_ = false;  // the worker is in a job
    bool stopping_ = false;
    bool anyFailed_ = false;
    std::vector<std::string> failures_;
    std::vector<std::vector<uint8_t>> pool_;
    std::thread worker_;  // last: started after, and joined before, the rest goes
};

}  // namespace hsim
