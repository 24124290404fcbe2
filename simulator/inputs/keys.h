// The handset keys this simulator delivers, by name, with their codes.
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

}  // namespace hsim
