// SDL2, loaded when the window opens or key names are needed, never linked:
// a headless run does not pay for SDL and the libraries it pulls in (sound,
// Wayland, D-Bus, ...) before main. SDL's own headers give the types; the
// one list below makes the table, its loading and the calls, so they cannot
// drift apart. Key names (SDL_GetKeyFromName, SDL_GetKeyName) work without
// SDL_Init.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "common/shared_library.h"

// X(name) for each SDL function hsim calls.
#define HSIM_SDL_FUNCTIONS(X)     \
    X(SDL_CreateRenderer)         \
    X(SDL_CreateTexture)          \
    X(SDL_CreateWindow)           \
    X(SDL_DestroyRenderer)        \
    X(SDL_DestroyTexture)         \
    X(SDL_DestroyWindow)          \
    X(SDL_GetCurrentVideoDriver)  \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_GetError)               \
    X(SDL_GetKeyFromName)         \
    X(SDL_GetKeyName)             \
    X(SDL_GetPerformanceCounter)  \
    X(SDL_GetPerformanceFrequency) \
    X(SDL_GetRendererOutputSize)  \
    X(SDL_InitSubSystem)          \
    X(SDL_PollEvent)              \
    X(SDL_PushEvent)              \
    X(SDL_QuitSubSystem)          \
    X(SDL_RegisterEvents)         \
    X(SDL_RenderClear)            \
    X(SDL_RenderCopy)             \
    X(SDL_RenderPresent)          \
    X(SDL_SetHint)                \
    X(SDL_SetRenderDrawColor)     \
    X(SDL_SetWindowFullscreen)    \
    X(SDL_SetWindowMinimumSize)   \
    X(SDL_SetWindowTitle)         \
    X(SDL_UpdateTexture)          \
    X(SDL_WaitEventTimeout)

namespace hsim {

struct SdlLibrary {
    HSIM_SDL_FUNCTIONS(HSIM_LIBRARY_POINTER)
};

// The library SDL2 is loaded from.
inline constexpr const char* kSdlLibraryName = "libSDL2-2.0.so.0";

// SDL (kSdlLibraryName, or what HSIM_SDL_LIBRARY names), loaded on the
// first call and kept for the process; null with `error` set to one line
// when it cannot be loaded (the same line each time).
const SdlLibrary* LoadSdl(std::string* error);

// The table from `soname`, loaded anew (for the tests); null with `error`
// set when the library or one of its functions is missing.
const SdlLibrary* LoadSdlFrom(const char* soname, std::string* error);

}  // namespace hsim
