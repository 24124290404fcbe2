#include "objects/wide_format.h"

#include <string>

namespace hsim {
namespace {

// Appends while there is room for the terminator; never past the buffer.
class WideWriter {
public:
    WideWriter(uint16_t* buffer, int32_t size) : buffer_(buffer), room_(size - 1) {}
    void Put(uint16_t unit) {
        if (written_ < room_) buffer_[written_++] = unit;
    }
    // Stops at the end of the buffer: a width of a billion costs no more
    // than the room there is.
    void Repeat(uint16_t unit, int count) {
        for (int i = 0; i < count && written_ < room_; ++i) Put(unit);
    }
    int32_t Finish() {
        buffer_[written_] = 0;
        return written_;
    }

private:
    uint16_t* buffer_;
    int32_t room_;
    int32_t written_ = 0;
};

std::u16string Digits(unsigned long long value, unsigned base) {
    std::u16string digits;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits.insert(digits.begin(), static_cast<char16_t>(d < 10 ? '0' + d : 'a' + d - 10));
        value /= base;
    } while (value != 0);
    return digits;
}

size_t WideLength(const uint16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

int32_t WideFormatV(uint16_t* buffer, int32_t size, const uint16_t* format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    VaFormatArgs source(ap);
    const int32_t n = WideFormatFrom(buffer, size, format, source);
    va_end(ap);
    return n;
}

int32_t WideFormatFrom(uint16_t* buffer, int32_t size, const uint16_t* format, FormatArgs& args) {
    if (!buffer || size <= 0) return 0;
    WideWriter out(buffer, size);
    if (!format) return out.Finish();
    static const uint16_t kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    for (const uint16_t* p = format; *p != 0; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        const uint16_t* start = p++;
        bool left = false, zero = false;
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '0') zero = true;
            else break;
        }
        // Any width past the largest buffer pads the same, so a long run of
        // digits saturates rather than overflowing.
        constexpr int kWidthLimit = 1 << 24;
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width < kWidthLimit ? width * 10 + (*p - '0') : kWidthLimit;
            ++p;
        }

        std::u16string body;  // what the conversion prints, before padding
        bool negative = false, numeric = true;
        switch (*p) {
            case 'd': {
                const long long v = args.Int();
                negative = v < 0;
                body = Digits(static_cast<unsigned long long>(negative ? -v : v), 10);
                break;
            }
            case 'u': body = Digits(args.Unsigned(), 10); break;
            case 'x': body = Digits(args.Unsigned(), 16); break;
            case 'c':
                body.push_back(static_cast<char16_t>(args.Int()));
                numeric = false;
                break;
            case 's': {
                const uint16_t* s = args.WideString();
                if (!s) s = kNull;
                body.assign(reinterpret_cast<const char16_t*>(s), WideLength(s));
                numeric = false;
                break;
            }
            case '%': out.Put('%'); continue;
            default:
                // Unknown or cut short: copy what was written and go on.
                for (const uint16_t* q = start; q < p; ++q) out.Put(*q);
                if (*p == 0) return out.Finish();
                out.Put(*p);
                continue;
        }
        const int length = static_cast<int>(body.size()) + (negative ? 1 : 0);
        const int pad = width > length ? width - length : 0;
        if (left) {
            if (negative) out.Put('-');
            for (char16_t c : body) out.Put(c);
            out.Repeat(' ', pad);
        } else if (zero && numeric) {
            // Zeros go between the sign and the digits, as printf puts them.
            if (negative) out.Put('-');
            out.Repeat('0', pad);
            for (char16_t c : body) out.Put(c);
        } else {
            out.Repeat(' ', pad);
            if (negative) out.Put('-');
            for (char16_t c : body) out.Put(c);
        }
    }
    return out.Finish();
}

int32_t WideFormat(uint16_t* buffer, int32_t size, const uint16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = WideFormatV(buffer, size, format, args);
    va_end(args);
    return n;
}

}  // namespace hsim
