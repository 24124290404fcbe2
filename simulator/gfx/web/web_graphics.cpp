// The web Graphics: the null graphics' EGL checks over one WebGL context made
// at the start, the GL ES layer's GL on the page's float GL, and a picture
// per call into the applet read back from the context (or the device bitmap,
// after the display's Update) with the display's text drawn on it.
#include "gfx/web/web_graphics.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/log.h"
#include "gfx/base/backend_graphics.h"
#include "gfx/base/null_gl.h"
#include "gfx/web/emulation_limits.h"
#include "gfx/web/gles_layer.h"
#include "gfx/web/web_float_gl.h"
#include "objects/bitmap.h"
#include "objects/display.h"
#include "text/text_layer.h"
#include "text/text_renderer.h"

// gl_emulation.js
extern "C" void hs_gl_emulation_init();

namespace hsim {
namespace {

// The one non-null handle given out for the display, the window surface and each configuration;
// nothing here looks behind it.
EGLDisplay OneHandle() { return reinterpret_cast<EGLDisplay>(static_cast<uintptr_t>(1)); }

// Swapped and OnDisplayUpdate note in last_ what the applet presented, and Finish turns that into
// picture_. During a call into the applet Finish waits for CallEnds, so the last present of the
// call decides the picture.
class WebGraphics final : public BackendGraphics, private DisplayOwner {
public:
    WebGraphics(const GraphicsOptions& options, const HandsetGL& told)
        : BackendGraphics(options), told_(told), text_(options.height) {}
    ~WebGraphics() override;
    bool Init(const std::string& canvas, std::string* error);

    Display* CreateDisplay() override { return display_->NewReference(); }
    void NewLife() override { display_->Blank(); }
    const DisplayHost& Host() const override { return *display_; }
    void SetFrameSink(FrameSink* sink) override { sink_ = sink; }
    void CallBegins(uint64_t) override {
        inCall_ = true;
        last_ = Present::kNone;
    }
    bool CallEnds() override {
        inCall_ = false;
        // Nothing was presented in this call, so the earlier picture stands and the caller hears
        // that there is no new one.
        if (last_ == Present::kNone) return false;
        Finish();
        return true;
    }
    void FrameEnds(uint64_t frame) override {
        EndCountedFrame();
        // havePicture_ stays set once a picture exists, so a frame that presented nothing hands
        // the sink the last picture again.
        if (havePicture_ && sink_ && sink_->WantsFrame(frame)) sink_->OnFrame(Frame{frame, picture_.View()});
    }
    std::optional<RgbView> Picture() const override {
        return havePicture_ ? std::optional<RgbView>(picture_.View()) : std::nullopt;
    }
    void PrintGLStats(std::FILE* out) const override {
        if (options_.glStats) BackendGraphics::PrintGLStats(out);
        else std::fprintf(out, "GL calls were not counted\n");
    }

    void Swapped() {
        // The pixels are read at the swap itself, since the applet may go on drawing into the same
        // buffer before its call ends.
        ReadBack();
        if (inCall_) {
            last_ = Present::kSwap;
            return;
        }
        // Outside a call each swap is a frame of its own.
        last_ = Present::kSwap;
        Finish();
        // Frames outside a call have a count of their own, which moves on only while a sink is
        // set; the first one is number 1.
        if (sink_ && sink_->WantsFrame(++outsideFrames_)) sink_->OnFrame(Frame{outsideFrames_, picture_.View()});
    }
    EGLDisplay GetDisplay(EGLNativeDisplayType native);
    EGLSurface CreateWindowSurface(EGLNativeWindowType window);
    // Reading the error also clears it, so a second read in a row gives EGL_SUCCESS.
    EGLint TakeError() { return std::exchange(error_, EGL_SUCCESS); }

private:
    enum class Present { kNone, kSwap, kUpdate };
    void OnDisplayUpdate() override {
        // Inside a call the update is only noted, and it overrides an earlier swap of that call.
        // Outside one, the text goes straight onto the device bitmap and no picture is made.
        if (inCall_) last_ = Present::kUpdate;
        else ComposeText(display_->Text(), text_, Screen());
    }
    MutableRgbView Screen() const {
        Bitmap* screen = display_->Screen();
        // The view starts at the bitmap's row 0 and takes the bitmap's stride with its sign
        // turned.
        return {BitmapRow(screen, 0), BitmapWidth(screen), BitmapHeight(screen), -BitmapStride(screen)};
    }
    // The drawing buffer, top row first, into swap_.
    void ReadBack() {
        const int w = options_.width, h = options_.height;
        rgba_.resize(static_cast<size_t>(w) * h * 4);
        // A row of RGBA bytes is a multiple of four long, so GL's default pack alignment adds no
        // padding between rows.
        PageFloatGL().same.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
        // Finish swaps buffers with picture_, so swap_ may come back empty or in another size.
        if (swap_.width != w || swap_.height != h) swap_ = RgbImage(w, h);
        for (int y = 0; y < h; ++y) {
            // GL gives the bottom row first, so the rows are turned over: at a height of 320, row
            // 0 of the picture comes from row 319 of the buffer. Alpha is dropped on the way.
            const uint8_t* from = rgba_.data() + static_cast<size_t>(h - 1 - y) * w * 4;
            uint8_t* to = swap_.rgb.data() + static_cast<size_t>(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                to[x * 3 + 0] = from[x * 4 + 0];
                to[x * 3 + 1] = from[x * 4 + 1];
                to[x * 3 + 2] = from[x * 4 + 2];
            }
        }
    }
    // The call's picture: the last swap's image or the device bitmap, the
    // text drawn on it.
    void Finish() {
        if (last_ == Present::kSwap) {
            ComposeText(display_->Text(), text_, swap_.MutableView());
            // Swapping hands the finished image over without copying it; the old picture's buffer
            // is filled anew by the next ReadBack.
            std::swap(picture_, swap_);
        } else {
            const MutableRgbView screen = Screen();
            // The text is drawn into the device bitmap itself before the copy, so it stays there
            // afterwards.
            ComposeText(display_->Text(), text_, screen);
            if (picture_.width != screen.width || picture_.height != screen.height)
                picture_ = RgbImage(screen.width, screen.height);
            // Copied row by row, because the screen's rows need not lie one after the other as the
            // picture's do.
            for (int y = 0; y < screen.height; ++y)
                std::memcpy(picture_.rgb.data() + static_cast<size_t>(y) * screen.width * 3, screen.Row(y),
                            static_cast<size_t>(screen.width) * 3);
        }
        havePicture_ = true;
        last_ = Present::kNone;
    }

    HandsetGL told_;
    LazyTextRenderer text_;
    std::unique_ptr<DisplayHost> display_;
    FrameSink* sink_ = nullptr;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context_ = 0;
    EGLint error_ = EGL_SUCCESS;
    bool inCall_ = false;
    Present last_ = Present::kNone;
    bool havePicture_ = false;
    uint64_t outsideFrames_ = 0;
    std::vector<uint8_t> rgba_;
    RgbImage swap_, picture_;
};

// The EGL entries carry no object; they find the process's live one.
WebGraphics* Active() { return WebGraphics::Live<WebGraphics>(); }

EGLBoolean SwapBuffers(EGLDisplay, EGLSurface) {
    // With no live graphics the swap does nothing and still reports success.
    if (WebGraphics* active = Active()) active->Swapped();
    return EGL_TRUE;
}
EGLint EglGetError() { return Active() ? Active()->TakeError() : EGL_SUCCESS; }
EGLDisplay EglGetDisplay(EGLNativeDisplayType native) { return Active() ? Active()->GetDisplay(native) : EGL_NO_DISPLAY; }
EGLSurface EglCreateWindowSurface(EGLDisplay, EGLConfig, EGLNativeWindowType window, const EGLint*) {
    return Active() ? Active()->CreateWindowSurface(window) : EGL_NO_SURFACE;
}

EGLDisplay WebGraphics::GetDisplay(EGLNativeDisplayType native) {
    // Each lookup starts from success, so the error left behind is that of the latest one.
    error_ = EGL_SUCCESS;
    if (display_->IsDisplay(reinterpret_cast<const void*>(native))) return OneHandle();
    Log::Get().Printf("egl: eglGetDisplay: the native display is not the display object");
    error_ = EGL_BAD_PARAMETER;
    return EGL_NO_DISPLAY;
}

EGLSurface WebGraphics::CreateWindowSurface(EGLNativeWindowType window) {
    error_ = EGL_SUCCESS;
    if (display_->IsScreenView(reinterpret_cast<const void*>(window))) return OneHandle();
    Log::Get().Printf("egl: eglCreateWindowSurface: the native window is not a view of the screen's bitmap");
    error_ = EGL_BAD_NATIVE_WINDOW;
    return EGL_NO_SURFACE;
}

bool WebGraphics::Init(const std::string& canvas, std::string* error) {
    // The display comes first: the other methods use display_ without a check, and the object is
    // handed out only after Init succeeds.
    display_ = DisplayHost::Create({options_.width, options_.height, true, options_.bringUpFault}, this, error);
    if (!display_) return false;
    // The canvas gets the handset's size before the context is made, so the drawing buffer has the
    // width and height that ReadBack asks for.
    emscripten_set_canvas_element_size(canvas.c_str(), options_.width, options_.height);
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 1;
    attributes.alpha = false;
    attributes.depth = true;
    attributes.stencil = true;
    attributes.antialias = false;
    // Without this the browser may clear the buffer once it has shown it, and an applet that
    // redraws only part of the screen would lose the rest.
    attributes.preserveDrawingBuffer = true;
    context_ = emscripten_webgl_create_context(canvas.c_str(), &attributes);
    // A handle of zero or below means that no context was made. The context must also be current
    // before the emulation is set up and any GL call is sent.
    if (context_ <= 0 || emscripten_webgl_make_context_current(context_) != EMSCRIPTEN_RESULT_SUCCESS) {
        if (error) *error = "no WebGL context can be made on " + canvas;
        return false;
    }
    // The emulation sets itself up for contexts that SDL, GLUT or EGL make;
    // this one the page made.
    hs_gl_emulation_init();
    // The limits wrap the page's table, and the GL ES layer is pointed at the wrapped one, so its
    // calls pass through the limits first.
    UseFloatGL(&WithinEmulation(PageFloatGL()));
    // The null table supplies the EGL entries; just the four that need the context, the display or
    // the error kept here are replaced.
    EGLInterfaceOps egl = NullEGLTable();
    egl.eglSwapBuffers = SwapBuffers;
    egl.eglGetError = EglGetError;
    egl.eglGetDisplay = EglGetDisplay;
    egl.eglCreateWindowSurface = EglCreateWindowSurface;
    // One backend configuration for each one the applet is told, all with the same handle: two
    // told configurations give two entries of handle 1.
    const HandsetBackend backend{std::vector<EGLConfig>(told_.configs.size(), OneHandle()), &NullGLExtensions()};
    Install(GlesLayerTable(), egl, told_, backend);
    return true;
}

WebGraphics::~WebGraphics() {
    // Init fails only before it reaches UseFloatGL, so an object that was not installed has no
    // table to take back.
    if (Installed()) UseFloatGL(nullptr);
    if (context_ > 0) emscripten_webgl_destroy_context(context_);
}

}  // namespace

std::unique_ptr<Graphics> CreateWebGraphics(const GraphicsOptions& options, const HandsetGL& told,
                                            const std::string& canvas, std::string* error) {
    auto graphics = std::make_unique<WebGraphics>(options, told);
    // On failure the object is destroyed here, which also destroys a context that was made but
    // could not be made current.
    if (!graphics->Init(canvas, error)) return nullptr;
    return graphics;
}

}  // namespace hsim
