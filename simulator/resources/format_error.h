// printf-style error text for the resource readers and writers.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace hsim {

// Sets `*error` (when given) and returns false, so a check reads
// `if (bad) return Fail(error, "...", ...);`.
__attribute__((format(printf, 2, 3))) inline bool Fail(std::string* error, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (error) *error = text;
    return false;
}

}  // namespace hsim
