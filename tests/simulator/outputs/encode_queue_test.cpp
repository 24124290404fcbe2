// The capture worker's queue: jobs run in order, the producer waits when the
// queue is full, failures reach Finish, and Finish waits for every job.
#include "outputs/encode_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace hsim {
namespace {

using namespace std::chrono_literals;

// A 3x2 picture whose every byte is `value`, in rows padded to 16 bytes as
// the graphics' are.
struct Picture {
    explicit Picture(uint8_t value) : bytes(32, 0xEE) {
        for (int y = 0; y < 2; ++y) std::fill_n(bytes.begin() + y * 16, 9, value);
    }
    RgbView View() const { return {bytes.data(), 3, 2, 16}; }
    std::vector<uint8_t> bytes;
};

TEST(EncodeQueueTest, JobsRunInOrderOnCopiesOfTheirFrames) {
    EncodeQueue queue(2);
    std::vector<int> seen;  // the worker's only, until Finish
    for (int i = 0; i < 40; ++i) {
        Picture picture(static_cast<uint8_t>(i));
        queue.Push(queue.Copy(picture.View()), [&seen, i](const RgbImage& frame) {
            // The copy is packed, and the frame's own pixels were gone by now.
            EXPECT_EQ(frame.width, 3);
            EXPECT_EQ(frame.height, 2);
            EXPECT_EQ(frame.rgb, std::vector<uint8_t>(18, static_cast<uint8_t>(i)));
            seen.push_back(i);
            return std::string();
        });
        picture.bytes.assign(picture.bytes.size(), 0xFF);
    }
    EXPECT_TRUE(queue.Finish());
    ASSERT_EQ(seen.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[i], i);
}

TEST(EncodeQueueTest, AFullQueueMakesTheProducerWaitForTheWorker) {
    constexpr size_t kDepth = 3;
    EncodeQueue queue(kDepth);
    std::atomic<bool> release = false;
    std::atomic<int> pushed = 0;
    std::thread producer([&] {
        for (int i = 0; i < 10; ++i) {
            queue.Push({}, [&release](const RgbImage&) {
                while (!release) std::this_thread::sleep_for(1ms);  // a slow encoder
                return std::string();
            });
            ++pushed;
        }
    });
    // One job in the worker, kDepth waiting: the next push waits.
    for (int i = 0; i < 2000 && pushed < static_cast<int>(kDepth) + 1; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pushed, static_cast<int>(kDepth) + 1);
    release = true;
    producer.join();
    EXPECT_EQ(pushed, 10);
    EXPECT_TRUE(queue.Finish());
}

TEST(EncodeQueueTest, FailuresReachFinishInOrderAndOnce) {
    EncodeQueue queue;
    int ran = 0;
    for (int i = 0; i < 6; ++i)
        queue.Push({}, [&ran, i](const RgbImage&) {
            ++ran;
            return i % 3 == 1 ? "job " + std::to_string(i) + " failed" : std::string();
        });
    EXPECT_FALSE(queue.Finish());
    EXPECT_EQ(ran, 6) << "a failure stops no other job";
    EXPECT_EQ(queue.TakeFailures(), (std::vector<std::string>{"job 1 failed", "job 4 failed"}));
    EXPECT_TRUE(queue.TakeFailures().empty());
    EXPECT_FALSE(queue.Finish()) << "the run still failed";

    EncodeQueue clean;
    clean.Push({}, [](const RgbImage&) { return std::string(); });
    EXPECT_TRUE(clean.Finish());
    EXPECT_TRUE(clean.TakeFailures().empty());
}

TEST(EncodeQueueTest, FinishWaitsForEveryJobAndBuffersAreReused) {
    EncodeQueue queue;
    std::atomic<int> done = 0;
    const uint8_t* firstBuffer = nullptr;
    Picture picture(7);
    for (int i = 0; i < 8; ++i)
        queue.Push(queue.Copy(picture.View()), [&, i](const RgbImage& frame) {
            std::this_thread::sleep_for(3ms);
            if (i == 0) firstBuffer = frame.rgb.data();
            ++done;
            return std::string();
        });
    EXPECT_TRUE(queue.Finish());
    EXPECT_EQ(done, 8);
    // The frames' buffers went back to the pool: a new copy takes one.
    std::vector<const uint8_t*> pooled;
    std::vector<RgbImage> copies;
    for (size_t i = 0; i < EncodeQueue::kDefaultDepth + 2; ++i) {
        copies.push_back(queue.Copy(picture.View()));
        pooled.push_back(copies.back().rgb.data());
    }
    EXPECT_NE(std::find(pooled.begin(), pooled.end(), firstBuffer), pooled.end());
}

TEST(EncodeQueueTest, TheEndRunsWhatIsStillQueued) {
    std::atomic<int> done = 0;
    {
        EncodeQueue queue;
        for (int i = 0; i < 5; ++i)
            queue.Push({}, [&done](const RgbImage&) {
                std::this_thread::sleep_for(2ms);
                ++done;
                return std::string();
            });
    }
    EXPECT_EQ(done, 5);
}

}  // namespace
}  // namespace hsim
