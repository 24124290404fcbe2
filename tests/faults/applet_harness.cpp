/*
 * Drives the applet through its module entry points and judges at the end whether everything was
 * given back. Start loads the module, creates the applet and sends the start event; each Frame
 * then jumps the virtual clock to the next timer and runs its callback. Finish undoes this in
 * reverse and compares what is left with the state recorded at construction. Events and frames
 * need a successful applet creation first.
 */
#include "applet_harness.h"

#include <gtest/gtest.h>

#include "applet/module_entry.h"
#include "gfx/graphics_factory.h"
#include "objects/object.h"

namespace faults {
namespace {

constexpr hsim::TimerOwner kApplet = 1;

// The registry is process-wide, so Finish compares this count with the one taken at construction,
// not with zero.
int LiveGraphicsObjects() {
    using hsim::ObjectKind;
    return hsim::ObjectRegistry::Process().Count({ObjectKind::kDisplay, ObjectKind::kGL, ObjectKind::kEGL});
}

std::unique_ptr<hsim::Graphics> NullGraphics() {
    hsim::GraphicsOptions options;
    options.nullGL = true;
    std::string error;
    auto graphics = hsim::CreateGraphics(options, &error);
    EXPECT_TRUE(graphics) << error;
    return graphics;
}

}  // namespace

AppletHarness::AppletHarness(uint32_t seed)
    : services_(seed),
      graphics_(NullGraphics()),
      resources_(RESOURCE_DIR),
      host_({}, timers_, clock_, graphics_.get(), [this](const char* file, uint16_t id, uint32_t type) {
          return resources_.LoadBitmap(file, id, type);
      }) {
    host_.SetTimerOwner(kApplet);
    interfacesAtStart_ = LiveGraphicsObjects();
}

AppletHarness::~AppletHarness() { Finish(); }

bool AppletHarness::Start() {
    if (AEEMod_Load(host_.shell(), hsim::GetUtilityTable(), &module_) != 0) return false;
    // On failure module_ stays set, so Finish still releases the module.
    if (module_->ops->CreateInstance(module_, host_.shell(), PF_CLASS_APPLET, &applet_) != 0) return false;
    return Event(PF_EVT_START);
}

bool AppletHarness::Event(uint32_t code, uint32_t param1) {
    return applet_->ops->HandleEvent(applet_, code, param1, 0) != 0;
}

bool AppletHarness::Frame() {
    const auto due = timers_.NextDue();
    if (!due) return false;
    // Time moves by the gap alone: with the clock at 25000 and a timer due at 40000 it advances
    // 15000.
    clock_.Advance(*due - clock_.NowUs());
    const auto timer = timers_.PopDue(clock_.NowUs());
    ++frames_;
    services_.allocator.SetInFrame(true);
    timer->callback(timer->data);
    services_.allocator.SetInFrame(false);
    return true;
}

bool AppletHarness::Finish() {
    // This makes a second call harmless, such as the destructor's after a test has called Finish
    // itself.
    if (!module_) return true;
    bool clean = true;
    if (applet_) {
        Event(PF_EVT_STOP);
        clean = applet_->ops->Release(applet_) == 0;
        applet_ = nullptr;
    }
    timers_.DropOwner(kApplet);
    // Release stands left of && so that it runs even when the applet's release has already failed
    // the check.
    clean = module_->ops->Release(module_) == 0 && clean;
    module_ = nullptr;
    return clean && host_.References() == 1 && services_.allocator.LiveBlocks().empty() &&
           LiveGraphicsObjects() == interfacesAtStart_;
}

}  // namespace faults
