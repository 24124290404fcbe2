// The shell object and its host: create-instance, device information, timers, resources.
#include "objects/shell.h"

#include "common/applet_thread.h"
#include "common/log.h"
#include "objects/object.h"

namespace hsim {

// What the module points at, on the object base.
struct ShellHost::Object : CountedObject<Shell> {
    using CountedObject::CountedObject;
    ShellHost* host = nullptr;  // null once the host is gone
};

// The entries of the shell's function table, and the object's birth and end. Each entry checks the
// calling thread, finds the host through the object and forwards to the ShellHost method of the
// same name, which is private and reached as a friend. With no host left, the entry answers with a
// failure itself.
struct ShellOpsImpl {
    using Base = CountedObject<Shell>;
    // The downcast holds because New is what puts kShellOps on an object, and it makes a
    // ShellHost::Object.
    static ShellHost::Object* Of(Shell* self) { return static_cast<ShellHost::Object*>(Base::Of(self)); }

    static ShellHost::Object* New(ShellHost* host);

    // Clears the host's pointer before the delete, so that a host outliving its object sees null:
    // References then answers 0 and the destructor returns at once instead of touching freed
    // memory.
    static void AtZero(Base* base) {
        auto* object = static_cast<ShellHost::Object*>(base);
        if (object->host) object->host->object_ = nullptr;
        delete object;
    }

    static int32_t CreateInstance(Shell* self, uint32_t classId, void** out) {
        AppletThread::Check("CreateInstance");
        ShellHost* host = Of(self)->host;
        if (!host) {
            // Cleared here too, as the host's own method does, so a caller that ignores the result
            // reads null and not whatever was there.
            if (out) *out = nullptr;
            return 1;
        }
        return host->CreateInstance(classId, out);
    }

    static void GetDeviceInfo(Shell* self, void* record) {
        AppletThread::Check("GetDeviceInfo");
        if (ShellHost* host = Of(self)->host) host->GetDeviceInfo(record);
    }

    static int32_t SetTimer(Shell* self, int32_t ms, TimerCallback callback, void* data) {
        AppletThread::Check("SetTimer");
        ShellHost* host = Of(self)->host;
        return host ? host->SetTimer(ms, callback, data) : 1;
    }

    static Bitmap* LoadResBitmap(Shell* self, const char* file, uint16_t id, uint32_t type) {
        AppletThread::Check("LoadResBitmap");
        ShellHost* host = Of(self)->host;
        return host ? host->LoadResBitmap(file, id, type) : nullptr;
    }
};

namespace {

// An unknown class maps to kNone, which is also the value for no fault asked for. The caller
// therefore tests failCreate against kNone first; without that, each unknown class would be logged
// as an injected fault.
CreateFault CreateFaultOf(uint32_t classId) {
    switch (classId) {
        case PF_CLASS_DISPLAY: return CreateFault::kDisplay;
        case PF_CLASS_GL: return CreateFault::kGL;
        case PF_CLASS_EGL: return CreateFault::kEGL;
        default: return CreateFault::kNone;
    }
}

// Filled by position, so the order here must follow the fields of ShellOps.
const ShellOps kShellOps = {ShellOpsImpl::Base::AddRefEntry, ShellOpsImpl::Base::ReleaseEntry,
                            ShellOpsImpl::CreateInstance,    ShellOpsImpl::GetDeviceInfo,
                            ShellOpsImpl::SetTimer,          ShellOpsImpl::LoadResBitmap};

}  // namespace

// Defined down here because it needs the address of kShellOps. The reference made for
// Holder::kHost is the one ~ShellHost gives up with HostRelease.
ShellHost::Object* ShellOpsImpl::New(ShellHost* host) {
    auto* object = new ShellHost::Object(&kShellOps, ObjectKind::kShell, AtZero, Holder::kHost);
    object->host = host;
    return object;
}

ShellHost::ShellHost(const ShellConfig& config, TimerQueue& timers, const TimeSource& clock, Graphics* graphics,
                     ResourceLoader resources)
    : config_(config),
      timers_(timers),
      clock_(clock),
      graphics_(graphics),
      resources_(std::move(resources)),
      object_(ShellOpsImpl::New(this)) {}

ShellHost::~ShellHost() {
    if (!object_) return;
    // Must come before HostRelease. If that drops the last reference, AtZero finds no host to
    // write to; if the module still holds the shell, its later calls find null and fail.
    object_->host = nullptr;
    object_->HostRelease();
}

// Needs the object alive: unlike References, it does not test for null.
Shell* ShellHost::shell() { return object_->Get(); }

uint32_t ShellHost::References() const { return object_ ? object_->Core().References() : 0; }

int32_t ShellHost::CreateInstance(uint32_t classId, void** out) {
    if (!out) return 1;
    *out = nullptr;
    if (!graphics_) return 1;
    // This fault goes by class and refuses each matching request, while the timer and resource
    // faults go by number and refuse one.
    if (faults_.failCreate != CreateFault::kNone && CreateFaultOf(classId) == faults_.failCreate) {
        Log::Get().Printf("shell: create-instance of class 0x%08X refused (fault injection)", classId);
        return 1;
    }
    switch (classId) {
        case PF_CLASS_DISPLAY: *out = graphics_->CreateDisplay(); break;
        case PF_CLASS_GL: *out = graphics_->CreateGL(); break;
        case PF_CLASS_EGL: *out = graphics_->CreateEGL(); break;
        default:
            Log::Get().Printf("shell: no class 0x%08X to create", classId);
            return 1;
    }
    return *out ? 0 : 1;
}

void ShellHost::GetDeviceInfo(void* record) {
    if (!record) return;
    auto* info = static_cast<DeviceInfo*>(record);
    // The size field tells how much the caller's record holds; a record
    // too small for the screen size is left alone.
    if (info->size < 4) {
        Log::Get().Printf("shell: device information record of %u bytes ignored", info->size);
        return;
    }
    info->width = config_.width;
    info->height = config_.height;
}

int32_t ShellHost::SetTimer(int32_t ms, TimerCallback callback, void* data) {
    // Counted before any test, so a request without a callback takes a number too. With failTimer
    // at 3, requests 1 and 2 pass, the third returns 1 and the fourth passes again.
    const uint64_t request = ++timerRequests_;
    if (!callback) return 1;
    if (faults_.failTimer != 0 && request == faults_.failTimer) {
        Log::Get().Printf("shell: timer request #%llu refused (fault injection)",
                          static_cast<unsigned long long>(request));
        return 1;
    }
    // Widened before multiplying: 3,000,000 ms is 3,000,000,000 us, past the range of 32 bits. A
    // negative delay counts as zero, so the timer is due at once.
    const int64_t delayUs = static_cast<int64_t>(ms < 0 ? 0 : ms) * 1000;
    if (!timers_.Set(clock_.NowUs() + delayUs, callback, data, owner_)) {
        if (!timerCapLogged_)
            Log::Get().Printf("shell: %zu timers are pending; further timer requests are refused", TimerQueue::kMaxPending);
        timerCapLogged_ = true;
        return 1;
    }
    return 0;
}

Bitmap* ShellHost::LoadResBitmap(const char* resourceFile, uint16_t id, uint32_t type) {
    // Numbered like the timer requests, in a count of its own, and also when there is no loader or
    // no file name.
    const uint64_t request = ++resourceRequests_;
    if (faults_.failResource != 0 && request == faults_.failResource) {
        Log::Get().Printf("shell: resource request #%llu (%s, %u) finds nothing (fault injection)",
                          static_cast<unsigned long long>(request), resourceFile ? resourceFile : "(null)", id);
        return nullptr;
    }
    if (!resources_ || !resourceFile) return nullptr;
    return resources_(resourceFile, id, type);
}

}  // namespace hsim
