// The applet's debugPrint format: a safe subset of printf's, so that a format
// the applet got wrong can never make hsim read an argument that is not
// there or write through one (%n).
#pragma once

#include <cstdarg>
#include <string>

#include "objects/format_args.h"

namespace hsim {

// The longest text one debugPrint gives; the rest is cut.
inline constexpr size_t kDebugPrintMax = 1023;

// `format` with its arguments. Formatted: %d %i %u %x %X %c %s %p and %%,
// with the flags "-+ #0", a width and a precision of up to four digits each,
// and the length modifiers h, l and ll on the integer conversions; a null %s
// reads "(null)". Anything else (%n, %f, %*d, %hs, a lone % at the end) is
// copied literally and takes no argument. Arguments are read with va_arg,
// in order, only for the conversions formatted.
std::string FormatDebugPrint(const char* format, va_list args);
std::string FormatDebugPrint(const char* format, FormatArgs& args);

}  // namespace hsim
