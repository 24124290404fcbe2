/*
 * Expands a printf-style format by scanning it once, copying plain text and handing each accepted
 * conversion to snprintf on its own. An argument is fetched from FormatArgs only after the whole
 * conversion has been accepted, so rejected ones leave the argument order undisturbed. The va_list
 * overload merely wraps its list and calls the other.
 */
#include "objects/debug_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace hsim {
namespace {

enum class Length { kNone, kShort, kLong, kLongLong };

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends one conversion, `spec` being its text from '%' with the length
// modifier left out, `conversion` its letter.
void Append(std::string* out, const std::string& spec, char conversion, Length length, FormatArgs& args) {
    // Holds the longest result plus its terminator; snprintf cuts a longer conversion, such as a
    // big width, to fit.
    char buffer[kDebugPrintMax + 1];
    // Puts the length modifier back between spec and letter: "%-5", kLongLong and 'd' give
    // "%-5lld". The argument fetched below must have the type this names.
    const std::string f = spec + (length == Length::kNone    ? ""
                                  : length == Length::kShort ? "h"
                                  : length == Length::kLong  ? "l"
                                                             : "ll") +
                          conversion;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    switch (conversion) {
        case 'd':
        case 'i':
            if (length == Length::kLongLong) std::snprintf(buffer, sizeof buffer, f.c_str(), args.LongLong());
            else if (length == Length::kLong) std::snprintf(buffer, sizeof buffer, f.c_str(), args.Long());
            else std::snprintf(buffer, sizeof buffer, f.c_str(), args.Int());  // h: promoted to int
            break;
        case 'u':
        case 'x':
        case 'X':
            if (length == Length::kLongLong)
                std::snprintf(buffer, sizeof buffer, f.c_str(), args.ULongLong());
            else if (length == Length::kLong)
                std::snprintf(buffer, sizeof buffer, f.c_str(), args.ULong());
            else std::snprintf(buffer, sizeof buffer, f.c_str(), args.Unsigned());
            break;
        case 'c': std::snprintf(buffer, sizeof buffer, f.c_str(), args.Int()); break;
        case 's': {
            const char* s = args.String();
            std::snprintf(buffer, sizeof buffer, f.c_str(), s ? s : "(null)");
            break;
        }
        case 'p': std::snprintf(buffer, sizeof buffer, f.c_str(), args.Pointer()); break;
        default: buffer[0] = '\0';
    }
#pragma GCC diagnostic pop
    out->append(buffer);
}

// Up to four digits at `*p`; false when there are more.
bool ReadNumber(const char** p) {
    // All the digits are consumed even when there are too many, so the scan resumes after them. No
    // digits at all counts as success, since width and precision are optional.
    int digits = 0;
    while (IsDigit(**p)) ++*p, ++digits;
    return digits <= 4;
}

}  // namespace

std::string FormatDebugPrint(const char* format, va_list args) {
    va_list ap;
    // Reading goes through a copy, leaving the caller's list where it was; source keeps a
    // reference to ap, so va_end has to come last.
    va_copy(ap, args);
    VaFormatArgs source(ap);
    std::string out = FormatDebugPrint(format, source);
    va_end(ap);
    return out;
}

std::string FormatDebugPrint(const char* format, FormatArgs& ap) {
    std::string out;
    const char* p = format;
    while (*p && out.size() < kDebugPrintMax) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        while (IsFlag(*p)) ++p;
        bool ok = ReadNumber(&p);
        if (*p == '.') {
            ++p;
            // ReadNumber stands before ok so that it runs, and moves p, even when the width was
            // already refused.
            ok = ReadNumber(&p) && ok;
        }
        const std::string spec(start, p);
        Length length = Length::kNone;
        if (*p == 'h') length = Length::kShort, ++p;
        else if (p[0] == 'l' && p[1] == 'l') length = Length::kLongLong, p += 2;
        else if (*p == 'l') length = Length::kLong, ++p;
        const char c = *p;
        // strchr also finds the terminator of its set, so a format ending here would pass without
        // the test for '\0'.
        const bool integer = std::strchr("diuxX", c) != nullptr && c != '\0';
        const bool plain = std::strchr("csp", c) != nullptr && c != '\0' && length == Length::kNone;
        if (!ok || !(integer || plain)) {
            // Not one of ours: copied as it is, its letter included (so that
            // "%5%d" stays text), and the scan goes on after it.
            if (c != '\0') ++p;
            out.append(start, p);
            continue;
        }
        ++p;
        Append(&out, spec, c, length, ap);
    }
    // The loop checks the length only between steps: 1000 characters followed by "%100d" reach
    // 1100 and are cut to 1023 here.
    if (out.size() > kDebugPrintMax) out.resize(kDebugPrintMax);
    return out;
}

}  // namespace hsim
