/*
 * Puts a counting entry before each GL function: it raises that function's counter, adds up
 * triangles for the two draw calls and goes on to the real entry. The entries find their counter
 * and target in one process-wide state, so a target must be set before the first call, while a
 * null `stats` merely stops the counting. Counts gather in the frame in progress until EndFrame
 * moves them to the last frame and the totals. The report adds the frame still in progress to
 * those totals.
 */
#include "gfx/layers/gl_stats.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "gfx/layers/gfx_state.h"
#include "gfx/layers/gl_functions.h"
#include "gfx/layers/layer.h"

namespace hsim {
namespace {

// Print uses one number to index both the names and the counters, so the two must be equally long.
static_assert(std::size(kGLFunctionNames) == GLStats::kFunctionCount);

CountingState& Counting() { return ProcessGfx().counting; }

// Most entries only count; the draw calls also count triangles.
template <GLFunction F>
struct Observer {
    template <class... A>
    static void On(A...) {}
};
template <>
struct Observer<kFn_glDrawArrays> {
    static void On(GLenum mode, GLint, GLsizei count) {
        if (GLStats* stats = Counting().stats) stats->AddTriangles(mode, count);
    }
};
template <>
struct Observer<kFn_glDrawElements> {
    static void On(GLenum mode, GLsizei count, GLenum, const void*) {
        if (GLStats* stats = Counting().stats) stats->AddTriangles(mode, count);
    }
};

// Stats and target are looked up at each call, so a new target or a stop takes effect without
// filling the tables again.
#define HSIM_COUNTING(ret, name, params, args)  \
    ret Counting_##name params {                \
        if (GLStats* stats = Counting().stats) stats->Count(kFn_##name);  \
        Observer<kFn_##name>::On args;          \
        return Counting().real->name args;                \
    }
PF_GL_FUNCTIONS(HSIM_COUNTING)
#undef HSIM_COUNTING

}  // namespace

void GLStats::Fill(GLInterfaceOps* ops) {
#define HSIM_FILL(ret, name, params, args) ops->name = Counting_##name;
    PF_GL_FUNCTIONS(HSIM_FILL)
#undef HSIM_FILL
}

void GLStats::SetTarget(const GLInterfaceOps* real) { Counting().real = real; }

void GLStats::SetTarget(GLStats* stats, const GLInterfaceOps* real) {
    Counting().stats = stats;
    Counting().real = real;
}

bool GLStats::Configure(const StackOptions& options) {
    // Set even when null, so that a counter from an earlier install is not kept.
    Counting().stats = options.stats;
    return options.stats != nullptr;
}

// `real` stays, since tables already handed out still call through it.
void GLStats::Stop() { Counting().stats = nullptr; }

void GLStats::AddTriangles(GLenum mode, GLsizei count) {
    if (count <= 0) return;
    const auto n = static_cast<uint64_t>(count);
    switch (mode) {
        // Only whole triangles count: 7 vertices make 7 / 3 = 2 here, but 7 - 2 = 5 as a strip or
        // fan. The test for 3 there keeps the unsigned n - 2 from wrapping at n = 1. Points and
        // lines add nothing.
        case GL_TRIANGLES: currentTriangles_ += n / 3; break;
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLE_FAN: currentTriangles_ += n >= 3 ? n - 2 : 0; break;
        default: break;
    }
}

void GLStats::EndFrame() {
    // Totals and last frame must both take the current counts before these are cleared.
    for (size_t i = 0; i < current_.size(); ++i) total_[i] += current_[i];
    last_ = current_;
    current_.fill(0);
    totalTriangles_ += currentTriangles_;
    lastTriangles_ = currentTriangles_;
    currentTriangles_ = 0;
    ++frames_;
}

uint64_t GLStats::LastFrameCallsAll() const {
    uint64_t all = 0;
    for (uint64_t calls : last_) all += calls;
    return all;
}

void GLStats::Print(std::FILE* out) const {
    // Calls made after the last swap belong to no frame but still count in
    // the totals (start-up falls into the first frame).
    std::vector<int> called;
    uint64_t all = 0, allLast = 0;
    for (int i = 0; i < kFunctionCount; ++i) {
        const uint64_t total = total_[static_cast<size_t>(i)] + current_[static_cast<size_t>(i)];
        // Skipping these loses nothing from `allLast`: a function called in the last frame has a
        // total above 0.
        if (total == 0) continue;
        called.push_back(i);
        all += total;
        allLast += last_[static_cast<size_t>(i)];
    }
    auto totalOf = [&](int i) { return total_[static_cast<size_t>(i)] + current_[static_cast<size_t>(i)]; };
    // Stable, so functions with equal totals stay in the order of their numbers.
    std::stable_sort(called.begin(), called.end(), [&](int a, int b) { return totalOf(a) > totalOf(b); });
    // Before the first finished frame this divides by 1 instead of 0.
    const double frames = frames_ ? static_cast<double>(frames_) : 1.0;
    std::fprintf(out, "GL calls over %llu frames\n", static_cast<unsigned long long>(frames_));
    std::fprintf(out, "  %-26s %12s %12s %12s\n", "function", "per frame", "last frame", "total");
    for (int i : called) {
        const std::string_view name = kGLFunctionNames[i];
        // The precision bounds the print, as a string_view need not end in a null character.
        std::fprintf(out, "  %-26.*s %12.1f %12llu %12llu\n", static_cast<int>(name.size()), name.data(),
                     static_cast<double>(totalOf(i)) / frames,
                     static_cast<unsigned long long>(last_[static_cast<size_t>(i)]),
                     static_cast<unsigned long long>(totalOf(i)));
    }
    std::fprintf(out, "  %-26s %12.1f %12llu %12llu\n", "all", static_cast<double>(all) / frames,
                 static_cast<unsigned long long>(allLast), static_cast<unsigned long long>(all));
    const uint64_t triangles = totalTriangles_ + currentTriangles_;
    std::fprintf(out, "  %-26s %12.1f %12llu %12llu\n", "triangles", static_cast<double>(triangles) / frames,
                 static_cast<unsigned long long>(lastTriangles_), static_cast<unsigned long long>(triangles));
}

}  // namespace hsim
