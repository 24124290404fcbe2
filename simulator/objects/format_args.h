// Where the arguments of a printf-style format come from, one conversion at
// a time: a va_list, or an emulated processor's registers and stack, whose
// types have the sizes of its own ABI.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace hsim {

class FormatArgs {
public:
    virtual ~FormatArgs() = default;
    virtual int Int() = 0;
    virtual unsigned Unsigned() = 0;
    virtual long Long() = 0;
    virtual unsigned long ULong() = 0;
    virtual long long LongLong() = 0;
    virtual unsigned long long ULongLong() = 0;
    virtual const char* String() = 0;
    virtual const uint16_t* WideString() = 0;
    virtual const void* Pointer() = 0;
};

// The arguments of a va_list, read with va_arg (the list is the caller's).
class VaFormatArgs final : public FormatArgs {
public:
    explicit VaFormatArgs(va_list& args) : args_(args) {}
    int Int() override { return va_arg(args_, int); }
    unsigned Unsigned() override { return va_arg(args_, unsigned); }
    long Long() override { return va_arg(args_, long); }
    unsigned long ULong() override { return va_arg(args_, unsigned long); }
    long long LongLong() override { return va_arg(args_, long long); }
    unsigned long long ULongLong() override { return va_arg(args_, unsigned long long); }
    const char* String() override { return va_arg(args_, const char*); }
    const uint16_t* WideString() override { return va_arg(args_, const uint16_t*); }
    const void* Pointer() override { return va_arg(args_, const void*); }

private:
    va_list& args_;
};

}  // namespace hsim
