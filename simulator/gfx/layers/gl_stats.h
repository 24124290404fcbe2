// --gl-stats: a GL table whose entries count each call and the triangles
// drawn, then call the real function.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace hsim {

struct StackOptions;

class GLStats {
public:
    static constexpr int kFunctionCount = PF_GL_FUNCTION_COUNT;

    // The layer: fills the 77 function entries of `ops` with counting
    // entries that report to the process's counting target and go on to
    // `real`'s entries. One counting target per process; `stats` null stops
    // the counting (calls still go through).
    static void Fill(GLInterfaceOps* ops);
    static void SetTarget(const GLInterfaceOps* real);
    static void SetTarget(GLStats* stats, const GLInterfaceOps* real);
    // In an install's GL when it counts into `options.stats`.
    static bool Configure(const StackOptions& options);
    // At the uninstall: calls go on uncounted.
    static void Stop();

    // Ends the frame in progress (at the end of each of the loop's frames;
    // without the loop, at each buffer swap).
    void EndFrame();

    // Calls of every function in the last finished frame.
    uint64_t LastFrameCallsAll() const;

    // The report: per function the calls per frame, in the last frame and
    // in all; then the triangles.
    void Print(std::FILE* out) const;

    // Used by the counting entries.
    void Count(int function) { ++current_[static_cast<size_t>(function)]; }
    void AddTriangles(GLenum mode, GLsizei count);

private:
    std::array<uint64_t, kFunctionCount> current_{};
    std::array<uint64_t, kFunctionCount> last_{};
    std::array<uint64_t, kFunctionCount> total_{};
    uint64_t currentTriangles_ = 0;
    uint64_t lastTriangles_ = 0;
    uint64_t totalTriangles_ = 0;
    uint64_t frames_ = 0;
};

// The counting's part of the process's gfx state (gfx/layers/gfx_state.h).
struct CountingState {
    GLStats* stats = nullptr;
    const GLInterfaceOps* real = nullptr;
};

}  // namespace hsim
