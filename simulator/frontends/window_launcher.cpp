// The window's two threads (frontends/window_launcher.h).
#include "frontends/window_launcher.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "frontends/window_channel.h"
#include "frontends/window_front_end.h"

namespace hsim {
namespace {

// The main thread serves the window for the applet thread: it opens the
// window when asked and then pumps it until the run is over.
class MainThreadWindow final : public WindowOpener {
public:
    void Request(const WindowOptions& options) override {
        std::lock_guard lock(mutex_);
        if (requested_) return;
        requested_ = true;
        request_ = options;
        changed_.notify_all();
    }

    std::unique_ptr<FrontEnd> Open(const WindowOptions& options, std::string* error) override {
        Request(options);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return answered_; });
        answered_ = false;
        requested_ = false;
        if (!channel_) {
            if (error) *error = error_;
            return nullptr;
        }
        return std::make_unique<WindowFrontEnd>(options, channel_);
    }

    // On the applet thread once the run is over.
    void Finish() {
        std::shared_ptr<WindowChannel> channel;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            channel = channel_;
        }
        changed_.notify_all();
        if (channel) channel->WakeMain();
    }

    // On the main thread until Finish.
    void Serve() {
        // Started before the applet thread asks for the window: SDL's start
        // and the graphics' go on side by side.
        std::string videoError;
        std::unique_ptr<SdlVideo> video = StartVideo(&videoError);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return finished_ || request_; });
            if (finished_) return;
            const WindowOptions options = *request_;
            request_.reset();
            lock.unlock();
            std::string why;
            std::unique_ptr<WindowHost> host;
            if (!video && videoError.empty()) video = StartVideo(&videoError);  // a window asked for again
            if (!video) {
                why = videoError;
            } else if (options.width < 1 || options.height < 1 || options.scale < 0) {
                why = "bad window size or scale";
            } else {
                host = std::make_unique<WindowHost>(options, std::move(video));
                if (!host->Open(&why)) host.reset();
            }
            lock.lock();
            channel_ = host ? host->Channel() : nullptr;
            error_ = why;
            answered_ = true;
            changed_.notify_all();
            if (!host) continue;
            lock.unlock();
            // Woken by each picture, each title and the end of the run; the
            // slice only bounds a lost wake-up.
            while (!finished_.load()) host->Pump(100);
            return;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<WindowOptions> request_;
    bool requested_ = false;  // and not yet taken by Open
    bool answered_ = false;
    std::shared_ptr<WindowChannel> channel_;
    std::string error_;
    std::atomic<bool> finished_{false};
};

}  // namespace

int RunBesideWindow(const std::function<int(WindowOpener& opener)>& run) {
    // SDL's start asks libdbus for the session bus, and with no address
    // given libdbus starts one (dbus-launch --autolaunch, a bus daemon left
    // running after hsim). With none given, hsim gives its own process an
    // address of no known transport, which fails at once; set here, before
    // any other thread runs.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    MainThreadWindow window;
    int status = 0;
    std::thread applet([&] {
        status = run(window);
        window.Finish();
    });
    window.Serve();
    applet.join();
    return status;
}

}  // namespace hsim
