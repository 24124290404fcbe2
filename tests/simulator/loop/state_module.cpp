// A module with data of each kind a module's image must hold or leave out:
// initialised data, zeroed data, and a table of pointers the loader makes
// read-only after relocating it. Its entry only refuses to load.
#include <cstdint>

#include "platform/platform.h"

namespace {

int gCounter = 5;
uint8_t gZeroed[3 * 4096];
const char* const kNames[] = {"one", "two", "three"};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int* StateCounter() { return &gCounter; }
__attribute__((visibility("default"))) uint8_t* StateZeroed() { return gZeroed; }
__attribute__((visibility("default"))) const char* const* StateNames() { return kNames; }

__attribute__((visibility("default"))) int AEEMod_Load(const UtilityTable*, const char*, Module**) { return 1; }
}
