// The state behind the utility table handed to the module. The table's
// functions take no context, so one PlatformServices is current for the
// process at a time, installed for its lifetime by a ServicesScope.
#pragma once

#include "objects/allocator.h"
#include "objects/random_source.h"
#include "platform/platform.h"

namespace hsim {

struct PlatformServices {
    explicit PlatformServices(uint32_t seed) : random(seed) {}
    Allocator allocator;
    RandomSource random;
};

// Makes `services` the one the utility table reaches, until destroyed (the
// previous one, if any, comes back then).
class ServicesScope {
public:
    explicit ServicesScope(PlatformServices& services);
    ~ServicesScope();
    ServicesScope(const ServicesScope&) = delete;
    ServicesScope& operator=(const ServicesScope&) = delete;

private:
    PlatformServices* previous_;
};

// The services current now, or null outside a run.
PlatformServices* CurrentServices();

// The table for AEEMod_Load. Without current services allocation returns
// null and random bytes are zero (each such call is logged).
const UtilityTable* GetUtilityTable();

}  // namespace hsim
