// The handset keys this simulator delivers and the lifecycle events scripts
// and key maps name, by name, with their codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace hsim {

struct KeyName {
    std::string_view name;  // as written in input scripts and key maps
    uint16_t code;          // within 0xE020..0xE062
};

// Every key, in a stable order (digits, star, pound, arrows, select, clear,
// soft keys).
std::span<const KeyName> AllKeys();

// The code of a key name (case-sensitive), or nothing.
std::optional<uint16_t> KeyCodeByName(std::string_view name);

// The name of a key code, or an empty view.
std::string_view KeyNameByCode(uint16_t code);

// The lifecycle events scripts and key maps name: "suspend", "resume" and
// "stop"; the code of a name, or nothing, and the name of a code, or empty.
std::optional<uint32_t> LifecycleCodeByName(std::string_view name);
std::string_view LifecycleNameByCode(uint32_t code);

}  // namespace hsim
