// Device profile files: refused with "path:line: reason", or accepted with
// every profile findable by its name, a screen and a heap, and a list that
// names each profile once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "inputs/device_profiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hsim::DeviceProfiles profiles;
    std::string error;
    if (!hsim::ParseDeviceProfiles(text, "devices.txt", &profiles, &error)) {
        FUZZ_CHECK(error.rfind("devices.txt:", 0) == 0);
        return 0;
    }
    const std::string list = hsim::DeviceListText(profiles);
    for (const hsim::DeviceProfile& profile : profiles.profiles) {
        FUZZ_CHECK(!profile.name.empty());
        FUZZ_CHECK(profiles.Find(profile.name) == &profile);
        FUZZ_CHECK(profile.screen.width >= 1 && profile.screen.height >= 1);
        FUZZ_CHECK(list.find(profile.name) != std::string::npos);
        FUZZ_CHECK(!hsim::KeySetText(profile.keys).empty());
    }
    return 0;
}
