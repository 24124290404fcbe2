// The applet's presents made into pictures, and the pictures into frames.
#include "gfx/mesa/presenter.h"

#include <chrono>
#include <cstring>

#include "common/log.h"
#include "gfx/layers/gl_tripwire.h"
#include "objects/bitmap.h"
#include "text/text_layer.h"

namespace hsim {
namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What Mesa reads back without converting (GL_OES_read_format).
constexpr GLenum kColorReadFormat = 0x8B9B;  // GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES
constexpr GLenum kColorReadType = 0x8B9A;    // GL_IMPLEMENTATION_COLOR_READ_TYPE_OES
constexpr GLenum kBgra = 0x80E1;             // GL_BGRA_EXT

// One row of `width` read-back pixels, RGBA or with `Bgra` BGRA, to RGB
// (the plain loop is the fastest GCC makes of it).
template <bool Bgra>
void ToRgb(const uint8_t* from, uint8_t* to, int width) {
    for (int x = 0; x < width; ++x, from += 4, to += 3) {
        to[0] = from[Bgra ? 2 : 0];
        to[1] = from[1];
        to[2] = from[Bgra ? 0 : 2];
    }
}

void CopyRows(const RgbView& from, const MutableRgbView& to) {
    const size_t row = static_cast<size_t>(from.width) * 3;
    for (int y = 0; y < from.height; ++y) std::memcpy(to.Row(y), from.Row(y), row);
}

}  // namespace

Presenter::Presenter(const MesaLibrary& mesa, DisplayHost& display, LazyTextRenderer& text,
                     const WindowSurfaces& surfaces, bool keepScreen)
    : mesa_(mesa), display_(display), text_(text), surfaces_(surfaces), keepScreen_(keepScreen) {}

// The wire must not call into a presenter that is gone.
Presenter::~Presenter() { Abandon(); }

void Presenter::ReadRgb(const MutableRgbView& to) const {
    // GL's first row is the bottom one.
    const size_t row = static_cast<size_t>(to.width) * 4;
    for (int y = 0; y < to.height; ++y) {
        const uint8_t* from = readback_.data() + static_cast<size_t>(to.height - 1 - y) * row;
        if (readBgra_)
            ToRgb<true>(from, to.Row(y), to.width);
        else
            ToRgb<false>(from, to.Row(y), to.width);
    }
}

MutableRgbView Presenter::Screen() const {
    Bitmap* screen = display_.Screen();
    return {BitmapRow(screen, 0), BitmapWidth(screen), BitmapHeight(screen), -BitmapStride(screen)};
}

void Presenter::CallBegins(uint64_t frame) {
    ReadOwed();
    inCall_ = true;
    last_ = Present::kNone;
    swapRead_ = false;
    wanted_ = keepScreen_ || (sink_ && sink_->WantsFramesFrom(frame));
}

bool Presenter::CallEnds() {
    ReadOwed();
    inCall_ = false;
    if (last_ == Present::kNone) return false;
    Finish();
    last_ = Present::kNone;
    return true;
}

void Presenter::FrameEnds(uint64_t frame) {
    if (!havePicture_ || !sink_ || !sink_->WantsFrame(frame)) return;
    const int64_t start = SteadyNs();
    sink_->OnFrame(Frame{frame, picture_.View()});
    hostNs_ += SteadyNs() - start;
}

std::optional<RgbView> Presenter::Picture() const {
    if (!havePicture_) return std::nullopt;
    return picture_.View();
}

// The device bitmap holds each swap's picture, with its text, whatever the
// run keeps: an applet that reads its pixels back must see the same in a
// bare run as with outputs. Reading every swap back would cost the game,
// which never looks, most of its headless speed, so a swap no picture wants
// is read back only when the applet can see it: at once when it holds the
// device bitmap or a view of it (a native view is a pointer into the
// pixels; an ARM view's copy is made from them), else when it next takes
// the device bitmap or shows it with Update, the only ways back to the
// pixels. Mesa's surface still holds the swap then unless GL drew again, so
// once an applet has taken the device bitmap after a swap, its swaps are
// read back as a kept picture's are (by its next GL or EGL call).
bool Presenter::ReadsSwap(const WindowSurface& target) {
    DropUnread();  // a newer swap: the one before is covered by it
    // A surface made after the last one was destroyed (a new life's): the
    // applet has not looked since it was made.
    if (target.surface != swappedSurface_ && !surfaces_.Find(swappedSurface_)) looks_ = false;
    swappedSurface_ = target.surface;
    const bool reaches = AppletReachesPixels(ViewBitmap(target.view));
    if (wanted_ || looks_ || reaches) return true;
    unread_ = target.surface;
    swapRead_ = false;
    BoundFramesInFlight(false);
    return false;
}

void Presenter::Swapped(const WindowSurface& target) {
    if (inCall_) {
        ReadOwed();  // a second swap in the call
        last_ = Present::kSwap;
        if (!ReadsSwap(target)) return;
        // While the applet can reach the screen's pixels only through GL,
        // EGL or the display, the read-back waits for the first of those, or
        // for the call's end: the applet's timer is then set before Mesa's
        // drawing is waited for, so the wait is not in its frame's period.
        if (!AppletReachesPixels(ViewBitmap(target.view))) {
            owed_ = target;
            swapRead_ = false;
            GLTripwire::Arm(&Presenter::ReadOwedEntry, this);
            return;
        }
        swapRead_ = ReadBack(target);
        BoundFramesInFlight(swapRead_);
        return;
    }
    // Outside a call the swap is a frame of its own.
    const uint64_t index = ++outsideFrames_;
    const bool taken = sink_ && sink_->WantsFrame(index);
    wanted_ = keepScreen_ || taken;
    last_ = Present::kSwap;
    swapRead_ = ReadsSwap(target) && ReadBack(target);
    if (!unread_) BoundFramesInFlight(swapRead_);
    Finish();
    last_ = Present::kNone;
    if (havePicture_ && taken) {
        const int64_t start = SteadyNs();
        sink_->OnFrame(Frame{index, picture_.View()});
        hostNs_ += SteadyNs() - start;
    }
}

void Presenter::ReadOwed() {
    if (!owed_) return;
    GLTripwire::Disarm();
    const WindowSurface target = *owed_;
    owed_.reset();
    swapRead_ = ReadBack(target);
    BoundFramesInFlight(swapRead_);
}

void Presenter::ScreenTaken() {
    ReadOwed();
    ReadUnread();
    looks_ = looks_ || (swappedSurface_ != EGL_NO_SURFACE && surfaces_.Find(swappedSurface_));
}

void Presenter::ReadUnread() {
    if (!unread_) return;
    const WindowSurface* target = surfaces_.Find(*unread_);
    unread_.reset();
    // A surface destroyed, or no longer current, holds nothing to read.
    if (target && mesa_.egl.eglGetCurrentSurface(EGL_READ) == target->surface && ReadBack(*target)) {
        BoundFramesInFlight(true);
        // As Finish puts a kept swap's picture into the device bitmap.
        ComposeText(unreadText_, text_, Screen());
    }
    unreadText_.Clear();
}

void Presenter::DropUnread() {
    unread_.reset();
    unreadText_.Clear();
}

void Presenter::Abandon() {
    if (owed_) GLTripwire::Disarm();
    owed_.reset();
    DropUnread();
}

void Presenter::Restored() {
    DropUnread();
    const MutableRgbView screen = Screen();
    if (picture_.width != screen.width || picture_.height != screen.height)
        picture_ = RgbImage(screen.width, screen.height);
    CopyRows(screen, picture_.MutableView());
    havePicture_ = true;
}

void Presenter::Updated(bool windowSurfaces) {
    if (inCall_) {
        last_ = Present::kUpdate;
        return;
    }
    // Outside a call a frame is a swap: with a window surface the text waits
    // for it; without one the screen is the text's alone.
    if (!windowSurfaces) ComposeText(display_.Text(), text_, Screen());
}

void Presenter::BoundFramesInFlight(bool finished) {
    const MesaEgl& egl = mesa_.egl;
    // A read-back finished everything queued.
    if (finished) {
        swapsSinceFence_ = 0;
        return;
    }
    if (++swapsSinceFence_ < kSwapsPerFence) return;
    swapsSinceFence_ = 0;
    const EGLDisplay display = egl.eglGetCurrentDisplay();
    if (!egl.eglCreateSyncKHR || !egl.eglClientWaitSyncKHR || !egl.eglDestroySyncKHR || display == EGL_NO_DISPLAY) {
        mesa_.gl.glFinish();
        return;
    }
    // A fence of a display the applet has since terminated is gone with it;
    // the driver refuses the stale handle.
    if (fence_ != EGL_NO_SYNC_KHR) {
        // Bounded, so a driver that never signals cannot hold the run.
        egl.eglClientWaitSyncKHR(fenceDisplay_, fence_, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, 2'000'000'000);
        egl.eglDestroySyncKHR(fenceDisplay_, fence_);
    }
    fenceDisplay_ = display;
    fence_ = egl.eglCreateSyncKHR(display, EGL_SYNC_FENCE_KHR, nullptr);
    if (fence_ == EGL_NO_SYNC_KHR) mesa_.gl.glFinish();
    // The applet's swap succeeded: its eglGetError must not see ours.
    egl.eglGetError();
}

bool Presenter::ReadBack(const WindowSurface& target) {
    if (mesa_.egl.eglGetCurrentSurface(EGL_READ) != target.surface) {
        Log::Get().Printf("egl: eglSwapBuffers of a surface that is not current; frame not read back");
        return false;
    }
    // The applet's drawing is finished on its own time; from here on the
    // time is hsim's.
    mesa_.gl.glFinish();
    const int64_t start = SteadyNs();
    const int w = target.width, h = target.height;
    readback_.resize(static_cast<size_t>(w) * h * 4);
    if (swap_.width != w || swap_.height != h) swap_ = RgbImage(w, h);
    const GLInterfaceOps& gl = mesa_.gl;
    GLint alignment = 4;
    gl.glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment != 4) gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // In the layout Mesa keeps (BGRA for its 8-bit configurations), so
    // the read is a copy.
    GLint format = 0, type = 0;
    gl.glGetIntegerv(kColorReadFormat, &format);
    gl.glGetIntegerv(kColorReadType, &type);
    readBgra_ = format == static_cast<GLint>(kBgra) && type == GL_UNSIGNED_BYTE;
    gl.glReadPixels(0, 0, w, h, readBgra_ ? kBgra : GL_RGBA, GL_UNSIGNED_BYTE, readback_.data());
    if (alignment != 4) gl.glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // The window surface is the device bitmap: what GL drew is in it now,
    // for whatever the applet draws over it. The call's picture is made
    // from the read-back when the call is over (Finish).
    ReadRgb(MutableRgbView{target.pixels, w, h, target.pitch});
    hostNs_ += SteadyNs() - start;
    return true;
}

void Presenter::Finish() {
    const int64_t start = SteadyNs();
    if (last_ == Present::kSwap) {
        if (swapRead_) {
            // The swap's image, from the read-back (the applet may have
            // written into the bitmap since), the text on it, and the whole
            // of it in the device bitmap, as the screen shows it.
            ReadRgb(swap_.MutableView());
            ComposeText(display_.Text(), text_, swap_.MutableView());
            const MutableRgbView screen = Screen();
            if (screen.width == swap_.width && screen.height == swap_.height) CopyRows(swap_.View(), screen);
            std::swap(picture_, swap_);
            havePicture_ = true;
        } else {
            // The text belonged to this picture, shown or not; a swap left
            // unread takes it into the device bitmap with the picture.
            if (unread_) std::swap(unreadText_, display_.Text());
            display_.Text().Clear();
            havePicture_ = false;
        }
    } else {
        // The device bitmap as it stands, the text written into its own
        // pixels, as on a handset: it stays there until the applet draws
        // over it.
        ReadUnread();
        const MutableRgbView screen = Screen();
        ComposeText(display_.Text(), text_, screen);
        if (wanted_) {
            if (picture_.width != screen.width || picture_.height != screen.height)
                picture_ = RgbImage(screen.width, screen.height);
            CopyRows(screen, picture_.MutableView());
            havePicture_ = true;
        } else {
            havePicture_ = false;
        }
    }
    hostNs_ += SteadyNs() - start;
}

}  // namespace hsim
