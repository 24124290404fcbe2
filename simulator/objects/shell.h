// The shell object the module is handed: create-instance of the display, GL
// and EGL (from Graphics), device information, one-shot timers and resource
// bitmaps. The host keeps one reference; the module takes its own.
#pragma once

#include <cstdint>
#include <functional>

#include "common/faults.h"
#include "objects/graphics.h"
#include "objects/time_source.h"
#include "objects/timer_queue.h"
#include "platform/platform.h"

namespace hsim {

struct ShellConfig {
    uint16_t width = 240;
    uint16_t height = 320;
};

// Loads a bitmap from a resource file; null when it cannot.
using ResourceLoader = std::function<Bitmap*(const char* fileName, uint16_t id, uint32_t type)>;

class ShellHost {
public:
    // `graphics` may be null (then no class can be created); the others
    // must outlive the host.
    ShellHost(const ShellConfig& config, TimerQueue& timers, const TimeSource& clock, Graphics* graphics,
              ResourceLoader resources);
    // Drops the host's reference. A shell the module still holds outlives
    // the host, answering every request with a failure.
    ~ShellHost();
    ShellHost(const ShellHost&) = delete;
    ShellHost& operator=(const ShellHost&) = delete;

    Shell* shell();
    // References held, the host's own included.
    uint32_t References() const;

    // Timers requested from now on belong to `owner`.
    void SetTimerOwner(TimerOwner owner) { owner_ = owner; }
    // The requests to refuse from now on; each refusal is logged.
    void SetFaults(const ShellFaults& faults) { faults_ = faults; }
    // The `n`th timer request (1-based) is refused; 0: none.
    void SetTimerFailAt(uint64_t n) { faults_.failTimer = n; }
    uint64_t TimerRequests() const { return timerRequests_; }
    uint64_t ResourceRequests() const { return resourceRequests_; }
    // Put back with a state taken earlier: the faults asked for count
    // requests from the run's start.
    void SetRequestCounts(uint64_t timers, uint64_t resources) {
        timerRequests_ = timers;
        resourceRequests_ = resources;
    }

private:
    struct Object;
    friend struct ShellOpsImpl;

    int32_t CreateInstance(uint32_t classId, void** out);
    void GetDeviceInfo(void* record);
    int32_t SetTimer(int32_t ms, TimerCallback callback, void* data);
    Bitmap* LoadResBitmap(const char* resourceFile, uint16_t id, uint32_t type);

    ShellConfig config_;
    TimerQueue& timers_;
    const TimeSource& clock_;
    Graphics* graphics_;
    ResourceLoader resources_;
    TimerOwner owner_ = 0;
    ShellFaults faults_;
    uint64_t timerRequests_ = 0;
    bool timerCapLogged_ = false;  // the cap on pending timers is said once a run
    uint64_t resourceRequests_ = 0;
    Object* object_;
};

}  // namespace hsim
