// The window's hand-off between the main thread and the applet thread, with
// both sides on threads of their own: what the user does arrives in order,
// and a picture is never written while the other side holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "frontends/window_channel.h"
#include "platform/platform.h"

namespace hsim {
namespace {

using namespace std::chrono_literals;
using Kind = WindowInput::Kind;

WindowInput Key(uint16_t n) { return {Kind::kEvent, {PF_EVT_KEY_PRESS, n, 0}}; }

TEST(WindowChannel, InputArrivesInTheOrderItWasPosted) {
    // Keys with the odd action among them, posted in batches of changing
    // sizes while the other side takes them.
    std::vector<WindowInput> sent;
    for (uint16_t n = 0; n < 3000; ++n) {
        sent.push_back(Key(n));
        if (n % 97 == 0) sent.push_back({Kind::kAdvance});
    }
    WindowChannel channel(2, 2, nullptr);
    std::thread main([&] {
        size_t at = 0;
        for (size_t batch = 1; at < sent.size(); batch = batch % 7 + 1) {
            const size_t end = std::min(sent.size(), at + batch);
            channel.Post(std::vector<WindowInput>(sent.begin() + static_cast<ptrdiff_t>(at),
                                                  sent.begin() + static_cast<ptrdiff_t>(end)));
            at = end;
            if (batch == 3) std::this_thread::yield();
        }
    });
    std::vector<WindowInput> got;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) channel.Wait(100ms, got);
    main.join();
    std::vector<WindowInput> rest;
    EXPECT_FALSE(channel.Wait(0ms, rest)) << "input left over";
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].kind, sent[i].kind) << i;
        ASSERT_EQ(got[i].event.param1, sent[i].event.param1) << i;
    }
}

TEST(WindowChannel, AWaitEndsWhenInputComesAndNotBefore) {
    WindowChannel channel(2, 2, nullptr);
    std::vector<WindowInput> got;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.Wait(60ms, got));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);
    EXPECT_TRUE(got.empty());

    std::thread main([&] {
        std::this_thread::sleep_for(20ms);
        channel.Post({{Kind::kClose}});
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(channel.Wait(10s, got));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    main.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Kind::kClose);
}

// The applet thread fills each frame's picture with the frame's number and
// hands it over as fast as it can; the main thread checks every picture it
// holds before and after "presenting" it. A picture written while held
// would show another frame's bytes.
TEST(WindowChannel, APictureIsNeverWrittenWhileTheMainThreadHoldsIt) {
    std::atomic<int> wakes{0};
    WindowChannel channel(64, 48, [&wakes] { ++wakes; });
    constexpr uint64_t kFrames = 2000;
    std::atomic<bool> done{false};
    std::thread applet([&] {
        for (uint64_t frame = 1; frame <= kFrames; ++frame) {
            std::unique_ptr<Picture> picture = channel.TakeToFill();
            ASSERT_TRUE(picture) << "frame " << frame;
            picture->frame = frame;
            std::fill(picture->image.rgb.begin(), picture->image.rgb.end(), static_cast<uint8_t>(frame));
            channel.Hand(std::move(picture));
            if (frame % 16 == 0) std::this_thread::yield();
        }
        done = true;
    });
    uint64_t shown = 0, last = 0, torn = 0;
    auto check = [&torn](const Picture& picture) {
        const auto mark = static_cast<uint8_t>(picture.frame);
        if (std::any_of(picture.image.rgb.begin(), picture.image.rgb.end(), [mark](uint8_t b) { return b != mark; }))
            ++torn;
    };
    for (;;) {
        const bool finished = done.load();
        if (std::unique_ptr<Picture> picture = channel.TakeToPresent()) {
            check(*picture);
            std::this_thread::sleep_for(std::chrono::microseconds(50));  // presenting
            check(*picture);
            EXPECT_GT(picture->frame, last) << "a picture came out of order";
            last = picture->frame;
            ++shown;
            channel.GiveBack(std::move(picture));
        } else if (finished) {
            break;
        }
    }
    applet.join();
    EXPECT_EQ(torn, 0u);
    // The newest picture always gets shown; every other frame was either
    // shown or taken back before the main thread had it.
    EXPECT_EQ(last, kFrames);
    EXPECT_EQ(shown + channel.Superseded(), kFrames);
    EXPECT_EQ(wakes.load(), static_cast<int>(kFrames));
}

TEST(WindowChannel, TheAppletSideGetsNoPictureWhileBothAreOut) {
    WindowChannel channel(4, 4, nullptr);
    std::unique_ptr<Picture> filling = channel.TakeToFill();
    std::unique_ptr<Picture> other = channel.TakeToFill();
    ASSERT_TRUE(filling && other);
    channel.Hand(std::move(other));
    std::unique_ptr<Picture> presented = channel.TakeToPresent();
    ASSERT_TRUE(presented);
    EXPECT_FALSE(channel.TakeToFill()) << "the presented picture was handed out to be written";
    EXPECT_FALSE(channel.TakeToPresent()) << "nothing new was handed over";
    // Handed over and not yet taken: the applet side may take it back.
    Picture* const handed = filling.get();
    channel.Hand(std::move(filling));
    EXPECT_EQ(channel.TakeToFill().get(), handed);
    EXPECT_EQ(channel.Superseded(), 1u);
    channel.GiveBack(std::move(presented));
    EXPECT_TRUE(channel.TakeToFill());
}

TEST(WindowChannel, TheNewestTitleWinsAndEachHandOverWakesTheMainThread) {
    int wakes = 0;
    WindowChannel channel(1, 1, [&wakes] { ++wakes; });
    EXPECT_FALSE(channel.TakeTitle());
    channel.SetTitle("one");
    channel.SetTitle("two");
    EXPECT_EQ(channel.TakeTitle(), "two");
    EXPECT_FALSE(channel.TakeTitle());
    EXPECT_EQ(wakes, 2);
    channel.Close();  // the window is going: no more wake-ups
    channel.SetTitle("three");
    channel.Hand(channel.TakeToFill());
    EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace hsim
