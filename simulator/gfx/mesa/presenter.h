// What the applet presents (eglSwapBuffers on a window surface, the
// display's Update), gathered into one picture per call into the applet,
// and the frames that show it (see Graphics::CallBegins).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/frame.h"
#include "common/image.h"
#include "gfx/mesa/mesa_library.h"
#include "gfx/mesa/surfaces.h"
#include "objects/display.h"
#include "text/text_renderer.h"

namespace hsim {

class Presenter {
public:
    // All outlive the presenter. `keepScreen`: every picture is read back
    // into the device bitmap, whether a sink may want it or not (a state
    // taken later must hold it). `surfaces`: the applet's window surfaces,
    // for a swap whose read-back waits for the applet to look (see Swapped).
    Presenter(const MesaLibrary& mesa, DisplayHost& display, LazyTextRenderer& text, const WindowSurfaces& surfaces,
              bool keepScreen);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    void SetSink(FrameSink* sink) { sink_ = sink; }
    // Time spent on the pictures since the last call (see Graphics::TakeHostNs).
    int64_t TakeHostNs() { return std::exchange(hostNs_, 0); }

    void CallBegins(uint64_t frame);
    bool CallEnds();
    void FrameEnds(uint64_t frame);
    std::optional<RgbView> Picture() const;
    bool InCall() const { return inCall_; }

    // The applet's presents: a swap of `target`, and Update (with window
    // surfaces or without: outside a call, Update with one leaves the text
    // for the swap, as a frame is then a swap).
    void Swapped(const WindowSurface& target);
    void Updated(bool windowSurfaces);
    // The applet takes the device bitmap: a read-back still owed goes into
    // it first, and so does a swap no picture wanted.
    void ScreenTaken();
    // After a fault in the driver: a read-back still owed is dropped.
    void Abandon();
    // The applet's state was put back: the device bitmap, put back with its
    // objects, holds the picture on show then, which is the newest again.
    void Restored();
    // A new life starts: a swap the life before left unread is not its.
    void NewLife() { DropUnread(); }

private:
    enum class Present { kNone, kSwap, kUpdate };

    // The GL image of `target` into readback_ and the screen's bitmap;
    // false when it cannot be read.
    bool ReadBack(const WindowSurface& target);
    // The read-back owed since a swap in the call, made now.
    void ReadOwed();
    // Whether a swap of `target` is read back now or by the call's end, as
    // a picture is; if not, it is left unread (unread_) until the applet
    // can look at the device bitmap.
    bool ReadsSwap(const WindowSurface& target);
    // The swap left unread, and the text on it, into the device bitmap now
    // (the applet is about to reach its pixels, or Update to show them).
    void ReadUnread();
    void DropUnread();
    static void ReadOwedEntry(void* self) { static_cast<Presenter*>(self)->ReadOwed(); }
    // A pbuffer's swap does nothing in Mesa, so frames never read back
    // pile up in its queue (memory without bound, and long stalls when it
    // drains): every kSwapsPerFence swaps a fence, and a wait on the one
    // before, keep at most about two intervals in flight.
    void BoundFramesInFlight(bool finished);
    // The picture of the presents since the last one: picture_, the text
    // composed on it.
    void Finish();
    MutableRgbView Screen() const;
    // The read-back, top row first, into `to` (of its size).
    void ReadRgb(const MutableRgbView& to) const;

    const MesaLibrary& mesa_;
    DisplayHost& display_;
    LazyTextRenderer& text_;
    const WindowSurfaces& surfaces_;
    FrameSink* sink_ = nullptr;
    const bool keepScreen_;
    bool inCall_ = false;
    bool wanted_ = false;        // the call's picture may be taken, or must be kept
    Present last_ = Present::kNone;  // the call's last present
    bool swapRead_ = false;      // the last swap's image is in readback_
    // A swap's read-back not made yet (see Swapped): the surface, valid
    // while the tripwire is armed, which any GL or EGL call trips.
    std::optional<WindowSurface> owed_;
    // The last swap, when no picture wanted it and the applet could not
    // reach the device bitmap then: found again by its handle when the
    // applet looks, with the text that went on it.
    std::optional<EGLSurface> unread_;
    TextQueue unreadText_;
    EGLSurface swappedSurface_ = EGL_NO_SURFACE;  // the window surface last swapped
    // The applet has taken the device bitmap after a swap of the surface it
    // still has: each swap is read back. A new life's bring-up, after the
    // last one's surface is gone, does not count, and its surface starts
    // afresh.
    bool looks_ = false;
    bool havePicture_ = false;   // picture_ is the newest picture presented
    uint64_t outsideFrames_ = 0;  // swaps outside calls, each a frame
    int64_t hostNs_ = 0;
    std::vector<uint8_t> readback_;  // RGBA or BGRA, bottom row first as GL gives it
    bool readBgra_ = false;
    RgbImage swap_;     // the call's picture in the making
    RgbImage picture_;  // the newest picture
    static constexpr int kSwapsPerFence = 16;
    int swapsSinceFence_ = 0;
    EGLDisplay fenceDisplay_ = EGL_NO_DISPLAY;
    EGLSyncKHR fence_ = EGL_NO_SYNC_KHR;  // the last interval's
};

}  // namespace hsim
