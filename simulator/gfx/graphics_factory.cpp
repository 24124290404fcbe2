// CreateGraphics: Mesa's graphics or the null ones, one a process.
#include "gfx/base/backend_graphics.h"
#include "gfx/graphics_factory.h"
#include "gfx/mesa/mesa_graphics.h"
#include "gfx/null/null_graphics.h"

namespace hsim {

std::unique_ptr<Graphics> CreateGraphics(const GraphicsOptions& options, std::string* error, const HandsetGL& told) {
    std::string why;
    std::unique_ptr<Graphics> graphics;
    // Tested first, since the constructor of a Graphics takes the claim without asking. Once the
    // earlier Graphics is destroyed, a new one can be made.
    if (BackendGraphics::Taken()) {
        why = "a Graphics already exists in this process";
    } else if (options.width < 1 || options.height < 1 || options.width > 4096 || options.height > 4096) {
        // Both ends are allowed: 4096x1 passes, while 0x480 and 4097x480 end up here.
        why = "screen size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
              " is out of range (1..4096)";
    } else {
        graphics = options.nullGL ? CreateNullGraphics(options, told, &why) : CreateMesaGraphics(options, told, &why);
    }
    // Written on failure only. On success the caller's string keeps its content, and a null
    // `error` just drops the reason.
    if (!graphics && error) *error = why;
    return graphics;
}

}  // namespace hsim
