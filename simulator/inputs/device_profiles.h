// Handset profiles: a screen size, a heap size, the keys a handset has and
// what its GL and EGL say of themselves, by name, from a small text file
// (assets/devices.txt, copied beside hsim).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/handset_gl.h"
#include "inputs/script_text.h"

namespace hsim {

// The handset's processor, for the estimate of an ARM applet's frame time:
// its clock and the cycles one instruction takes on average.
struct HandsetCpu {
    double mhz = 200;
    double cyclesPerInstruction = 1.3;
};

struct DeviceProfile {
    std::string name;
    ScreenSize screen;
    uint64_t heapBytes = 0;
    std::set<uint16_t> keys;  // the key codes the handset has
    HandsetGL gl;             // the versions, strings, extensions and configurations the applet is told
    HandsetCpu cpu;           // cpu-mhz= and cpi=
};

struct DeviceProfiles {
    std::string path;
    std::vector<DeviceProfile> profiles;  // in file order

    const DeviceProfile* Find(std::string_view name) const;
};

inline constexpr std::string_view kDefaultDevice = "240x320";

// A heap size as profiles and --heap-limit write it: BYTES, or a whole
// number of K or M; from 1 byte to 4G. Nothing when it is not one.
std::optional<uint64_t> ParseHeapSize(std::string_view text);

// Parses `text` as the profiles file `path`; false with `error` set to
// "path:line: reason" for the first bad line.
bool ParseDeviceProfiles(std::string_view text, const std::string& path, DeviceProfiles* out, std::string* error);
bool LoadDeviceProfiles(const std::string& path, DeviceProfiles* out, std::string* error);

// The --list-devices text: one profile a line.
std::string DeviceListText(const DeviceProfiles& profiles);

// A key set as the profiles file writes it: "all", or groups and names.
std::string KeySetText(const std::set<uint16_t>& keys);

}  // namespace hsim
