// SDL loaded at run time: the whole table from the real library, and one
// line naming what is wrong when the library or one of its functions is
// missing.
#include "inputs/sdl_library.h"

#include <gtest/gtest.h>

#include <string>

namespace hsim {
namespace {

TEST(SdlLibrary, TheTableComesWholeFromSdlAndNamesKeysWithoutInit) {
    std::string error;
    const SdlLibrary* sdl = LoadSdl(&error);
    ASSERT_NE(sdl, nullptr) << error;
#define HSIM_SDL_CHECK(name) EXPECT_NE(sdl->name, nullptr) << #name;
    HSIM_SDL_FUNCTIONS(HSIM_SDL_CHECK)
#undef HSIM_SDL_CHECK
    EXPECT_EQ(sdl->SDL_GetKeyFromName("Keypad 8"), SDLK_KP_8);
    EXPECT_STREQ(sdl->SDL_GetKeyName(SDLK_F5), "F5");
    EXPECT_EQ(LoadSdl(nullptr), sdl);  // loaded once
}

TEST(SdlLibrary, AMissingLibraryOrFunctionIsOneLine) {
    struct Case {
        const char* soname;
        std::string says;
    };
    const Case cases[] = {
        {"libhsim-no-such-sdl.so.0", "cannot load SDL (libhsim-no-such-sdl.so.0: cannot open shared object file"},
        {"libm.so.6", "cannot load SDL (libm.so.6 has no SDL_CreateRenderer): the window and key names need it"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(LoadSdlFrom(c.soname, &error), nullptr) << c.soname;
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace hsim
