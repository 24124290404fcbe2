/*
 * Holds the fixed tables of key and lifecycle names with their codes and looks them up in either
 * direction. Every lookup is a linear search that gives the first match, so names and codes have
 * to stay unique for a code to lead back to its own name. The tables are constants, so the views
 * and the span handed out stay valid for the whole run.
 */
#include "inputs/keys.h"

#include <array>

#include "platform/platform.h"

namespace hsim {
namespace {

constexpr std::array<KeyName, 18> kKeys = {{
    {"0", 0xE021}, {"1", 0xE022}, {"2", 0xE023}, {"3", 0xE024}, {"4", 0xE025},
    {"5", 0xE026}, {"6", 0xE027}, {"7", 0xE028}, {"8", 0xE029}, {"9", 0xE02A},
    {"star", 0xE02B}, {"pound", 0xE02C},
    {"up", 0xE031}, {"down", 0xE032}, {"left", 0xE033}, {"right", 0xE034},
    {"select", 0xE035}, {"clear", 0xE036},
}};

constexpr std::array<KeyName, 2> kSoftKeys = {{{"soft1", 0xE037}, {"soft2", 0xE038}}};

// Joined at compile time, the 18 keys first and then the 2 soft keys; this order is the one
// AllKeys promises.
constexpr auto kAll = [] {
    std::array<KeyName, kKeys.size() + kSoftKeys.size()> all{};
    size_t i = 0;
    for (const auto& k : kKeys) all[i++] = k;
    for (const auto& k : kSoftKeys) all[i++] = k;
    return all;
}();

struct Lifecycle {
    std::string_view name;
    uint32_t code;
};
constexpr Lifecycle kLifecycle[] = {{"suspend", PF_EVT_SUSPEND}, {"resume", PF_EVT_RESUME}, {"stop", PF_EVT_STOP}};

}  // namespace

std::span<const KeyName> AllKeys() { return kAll; }

std::optional<uint16_t> KeyCodeByName(std::string_view name) {
    for (const auto& k : kAll)
        if (k.name == name) return k.code;
    return std::nullopt;
}

// The empty view for an unknown code is what makes ScriptAction fall back to the numeric form.
std::string_view KeyNameByCode(uint16_t code) {
    for (const auto& k : kAll)
        if (k.code == code) return k.name;
    return {};
}

std::optional<uint32_t> LifecycleCodeByName(std::string_view name) {
    for (const Lifecycle& l : kLifecycle)
        if (l.name == name) return l.code;
    return std::nullopt;
}

std::string_view LifecycleNameByCode(uint32_t code) {
    for (const Lifecycle& l : kLifecycle)
        if (l.code == code) return l.name;
    return {};
}

}  // namespace hsim
