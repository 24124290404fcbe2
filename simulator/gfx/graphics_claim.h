// One Graphics a process: the tables it installs (call counting, bring-up
// faults) and the EGL entries that find it are process-wide.
#pragma once

namespace hsim {

// Held by a Graphics for its life.
class GraphicsClaim {
public:
    static bool Taken();
    GraphicsClaim();
    ~GraphicsClaim();
    GraphicsClaim(const GraphicsClaim&) = delete;
    GraphicsClaim& operator=(const GraphicsClaim&) = delete;
};

}  // namespace hsim
