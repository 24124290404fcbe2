// The platform's 77 GL functions by index and by name, in the header's
// order, for the layers that wrap every entry (counting, checking).
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace hsim {

enum GLFunction {
#define HSIM_ENUM(ret, name, params, args) kFn_##name,
    PF_GL_FUNCTIONS(HSIM_ENUM)
#undef HSIM_ENUM
};

inline constexpr std::string_view kGLFunctionNames[] = {
#define HSIM_NAME(ret, name, params, args) #name,
    PF_GL_FUNCTIONS(HSIM_NAME)
#undef HSIM_NAME
};
static_assert(std::size(kGLFunctionNames) == PF_GL_FUNCTION_COUNT);

}  // namespace hsim
