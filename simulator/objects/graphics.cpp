// What a graphics that keeps no GL state gives for a state of the applet.
#include "objects/graphics.h"

namespace hsim {
namespace {

struct NoGraphicsState final : GraphicsState {
    size_t Bytes() const override { return 0; }
    void Encode(StateWriter&) const override {}
};

}  // namespace

std::shared_ptr<const GraphicsState> Graphics::CaptureState(std::string*) {
    return std::make_shared<NoGraphicsState>();
}

bool Graphics::CheckState(const GraphicsState&, std::string*) { return true; }

bool Graphics::RestoreState(const GraphicsState&, std::string*) { return true; }

std::shared_ptr<const GraphicsState> Graphics::DecodeState(StateReader&, std::string*) {
    return std::make_shared<NoGraphicsState>();
}

}  // namespace hsim
