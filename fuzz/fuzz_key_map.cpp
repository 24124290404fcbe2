// --keymap files: refused with "path:line: reason", or accepted as a map
// whose list can be written and whose bindings can be looked up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "inputs/key_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hsim::KeyMap map;
    std::string error;
    if (!hsim::KeyMap::Parse(text, "keys.txt", &map, &error)) {
        FUZZ_CHECK(error.rfind("keys.txt:", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(!map.ListText().empty());
    for (const SDL_Keycode key : {SDLK_UP, SDLK_RETURN, SDLK_w, SDLK_HASH, SDLK_KP_1, SDLK_F5})
        for (const uint16_t modifiers : {uint16_t{0}, uint16_t{KMOD_LSHIFT}})
            if (const auto target = map.Find(key, modifiers)) {
                // Exactly one of: a handset key, a lifecycle event, hsim's own.
                const int kinds = (target->key != 0) + (target->lifecycle != 0) +
                                  (target->host != hsim::HostAction::kNone);
                FUZZ_CHECK(kinds == 1);
            }
    return 0;
}
