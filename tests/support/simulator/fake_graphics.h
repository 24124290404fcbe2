// A Graphics for tests of the simulator core without Mesa: a display whose
// device bitmap is a plain platform bitmap, and GL and EGL objects whose
// entries succeed and do nothing, all on the object base (the registry lists
// them). Every call (display, GL, EGL, base entries) is reported by name to
// `onCall`.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "objects/graphics.h"

namespace hsim::test {

class FakeGraphics : public Graphics {
public:
    FakeGraphics(uint16_t width, uint16_t height);
    ~FakeGraphics() override;

    Display* CreateDisplay() override;
    GLInterface* CreateGL() override;
    EGLInterface* CreateEGL() override;
    void SetFrameSink(FrameSink*) override {}
    void PrintGLStats(std::FILE*) const override {}

    // Calls by name, and a hook run on each (e.g. to move a clock).
    std::map<std::string, int> calls;
    std::function<void(const std::string&)> onCall;

    static FakeGraphics* current;
    void Called(const std::string& name);

    uint16_t width, height;
};

}  // namespace hsim::test
