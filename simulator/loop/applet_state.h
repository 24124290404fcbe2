// Everything of a run the applet can observe, taken between calls into it:
// its heap, its module's writable data, its objects (with the pixels and
// view fields), its pending timers, the time, the random source, and where
// the run stands (the frame, the input script). Put back, the run goes on
// as it did from that frame: runs are deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/input_event.h"
#include "loop/module_library.h"
#include "objects/allocator.h"
#include "objects/graphics.h"
#include "objects/object_image.h"
#include "objects/random_source.h"
#include "objects/timer_queue.h"

namespace hsim {

struct AppletState {
    uint64_t frame = 0;  // the frames run when it was taken
    int64_t nowUs = 0;
    Allocator::Image heap;
    ModuleImage module;
    ObjectsImage objects;
    TimerQueue::Image timers;
    RandomSource random{0};
    size_t scriptCursor = 0;
    bool stopSent = false;
    uint64_t timerRequests = 0;
    uint64_t resourceRequests = 0;
    // The events delivered before the next frame by the time it was taken
    // (input between two frames): the applet has seen them, so a run put
    // back to the state has them in its history again. Not kept in a file:
    // a state saved at a run's end has none.
    std::vector<InputEvent> takenIn;
    // The GL state and the surface's pixels, as the run's graphics took
    // them; a state read from a file has their fields instead, for the
    // graphics to read when it is put back.
    std::shared_ptr<const GraphicsState> graphics;
    std::vector<uint8_t> graphicsFields;

    // The bytes the state holds of the applet's memory, objects and GL.
    size_t Bytes() const {
        return heap.arena.bytes.size() + module.Bytes() + objects.Bytes() + (graphics ? graphics->Bytes() : 0) +
               graphicsFields.size();
    }
};

}  // namespace hsim
