// printf for UTF-16 text, the conversions the handset's wide format knows:
// %d %u %x %c %s (a UTF-16 string) and %%, each with an optional '-' or '0'
// flag and a width.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "objects/format_args.h"

namespace hsim {

// Writes at most `size` units into `buffer`, the last of them always the
// terminator; returns the units written before it. Nothing is written when
// `size` is 0 or less or `buffer` is null. A conversion it does not know is
// copied as written.
int32_t WideFormatV(uint16_t* buffer, int32_t size, const uint16_t* format, va_list args);
int32_t WideFormatFrom(uint16_t* buffer, int32_t size, const uint16_t* format, FormatArgs& args);
int32_t WideFormat(uint16_t* buffer, int32_t size, const uint16_t* format, ...);

}  // namespace hsim
