// The memory a run's applet may hand GL (objects/graphics.h): its live heap
// blocks, the module's loaded segments, the pixels of the bitmaps hsim gave
// it, and its stack during the current call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loop/module_library.h"
#include "objects/allocator.h"
#include "objects/graphics.h"

namespace hsim {

class RunMemory final : public AppletMemory {
public:
    // `library` gives the run's module once it is loaded (null before); it
    // is looked up when first needed, since it is loaded after this is made.
    RunMemory(const Allocator& heap, std::function<const ModuleLibrary*()> library)
        : heap_(heap), library_(std::move(library)) {}

    bool Contains(const void* begin, size_t bytes) const override;
    std::string Backtrace() const override;

private:
    struct Range {
        uintptr_t begin, end;
    };
    // The module's load address and segments, once it is loaded.
    bool FindModule() const;

    const Allocator& heap_;
    std::function<const ModuleLibrary*()> library_;
    mutable bool found_ = false;
    mutable uintptr_t base_ = 0;
    mutable std::string moduleName_;
    mutable std::vector<Range> segments_;
};

}  // namespace hsim
