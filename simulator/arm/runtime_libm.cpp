// libm's functions a module imports, in double and float.
#include <cmath>
#include <cstring>

#include "arm/runtime.h"

namespace hsim::arm {
namespace {

// The results go into locals first, then out through two pointers checked separately: with a bad
// `s` and a good `c`, the cosine is still stored.
void RtSincos(double x, uint32_t s, uint32_t c) {
    double sv = 0, cv = 0;
    ::sincos(x, &sv, &cv);
    // Copied as bytes, since the applet's address need not have the alignment a host double store
    // wants.
    if (uint8_t* p = Span(s, 8, "sincos")) std::memcpy(p, &sv, 8);
    if (uint8_t* p = Span(c, 8, "sincos")) std::memcpy(p, &cv, 8);
}
void RtSincosf(float x, uint32_t s, uint32_t c) {
    float sv = 0, cv = 0;
    ::sincosf(x, &sv, &cv);
    if (uint8_t* p = Span(s, 4, "sincosf")) std::memcpy(p, &sv, 4);
    if (uint8_t* p = Span(c, 4, "sincosf")) std::memcpy(p, &cv, 4);
}

// These wrappers exist because std::sin and its kin are overloaded, while the table's template
// argument needs the address of one exact function.
double RtSin(double x) { return std::sin(x); }
double RtCos(double x) { return std::cos(x); }
double RtTan(double x) { return std::tan(x); }
double RtAtan(double x) { return std::atan(x); }
// The ordinate comes first, as in C: (1, 0) gives about 1.5708.
double RtAtan2(double y, double x) { return std::atan2(y, x); }
double RtSqrt(double x) { return std::sqrt(x); }
double RtFloor(double x) { return std::floor(x); }
double RtCeil(double x) { return std::ceil(x); }
double RtFabs(double x) { return std::fabs(x); }
// The result takes the sign of `x`: (-7, 3) gives -1, not 2.
double RtFmod(double x, double y) { return std::fmod(x, y); }
double RtPow(double x, double y) { return std::pow(x, y); }
double RtExp(double x) { return std::exp(x); }
double RtLog(double x) { return std::log(x); }
// A float argument picks std::sin's float overload, so nothing is widened to double and rounded
// back.
float RtSinf(float x) { return std::sin(x); }
float RtCosf(float x) { return std::cos(x); }
float RtSqrtf(float x) { return std::sqrt(x); }
float RtAtan2f(float y, float x) { return std::atan2(y, x); }
float RtFloorf(float x) { return std::floor(x); }
float RtFabsf(float x) { return std::fabs(x); }

}  // namespace

#define HS_RT(name, fn) {name, &RuntimeThunk<&fn>}
// A new function needs a wrapper above and an entry here; AddRuntimeThunks then registers it
// through LibmFunctions.
const RuntimeEntry kLibm[] = {
    HS_RT("sincos", RtSincos),   HS_RT("sincosf", RtSincosf),
    HS_RT("sin", RtSin),         HS_RT("cos", RtCos),           HS_RT("tan", RtTan),
    HS_RT("atan", RtAtan),       HS_RT("atan2", RtAtan2),       HS_RT("sqrt", RtSqrt),
    HS_RT("floor", RtFloor),     HS_RT("ceil", RtCeil),         HS_RT("fabs", RtFabs),
    HS_RT("fmod", RtFmod),       HS_RT("pow", RtPow),           HS_RT("exp", RtExp),
    HS_RT("log", RtLog),         HS_RT("sinf", RtSinf),         HS_RT("cosf", RtCosf),
    HS_RT("sqrtf", RtSqrtf),     HS_RT("atan2f", RtAtan2f),     HS_RT("floorf", RtFloorf),
    HS_RT("fabsf", RtFabsf),
};
#undef HS_RT

std::span<const RuntimeEntry> LibmFunctions() { return kLibm; }

}  // namespace hsim::arm
