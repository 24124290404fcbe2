// The system loader: a native module opened with dlopen (RTLD_LOCAL, so
// its GL and EGL names stay its own) and closed with dlclose when it goes.
//
// What is loaded is always a private copy of the file's bytes, never the
// file itself: a build that rewrites the file while hsim runs cannot touch
// the code that is running, and a restart or a reload loads the bytes read
// then. The copy keeps the file's name (messages and backtraces name
// "treasure.so"), in a folder of its own under $TMPDIR; both are removed as
// soon as dlopen has mapped it, and a descriptor kept open lets the crash
// report's symbol reader still read it (see ModuleCopyDescriptor).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "loaders/loaded_module.h"
#include "loaders/module_file.h"

namespace hsim {

// Any ELF file: dlopen says what of it it cannot load.
bool SystemLoaderAccepts(std::span<const char> first);
std::unique_ptr<LoadedModule> LoadSystemModule(const ModuleFile& file, std::string* error);
// The line dlopen gives for a file that is no ELF object at all.
std::string SystemLoaderRefusal(const ModuleFile& file);

// A bare name would send dlopen searching the library path; a module is
// always a file.
std::string AsFile(const std::string& path);

// The module's own code that dlopen and dlclose run (its constructors; its
// destructors and the handlers it gave atexit) goes through the runner set
// here: whoever contains the applet's calls runs `code(context)` as those
// calls are run, and says whether it returned. `path` is the file dlopen
// maps. None set: the code just runs.
enum class ModuleCodeStage { kLoad, kUnload };
using ModuleCodeRunner = bool (*)(void* owner, ModuleCodeStage stage, const char* path, void (*code)(void*),
                                  void* context);
void SetModuleCodeRunner(ModuleCodeRunner runner, void* owner);

// For a file name as /proc/self/maps gives it ("PATH (deleted)" for the
// removed private copy): a new descriptor of that copy while it is loaded,
// which the caller owns; -1 for any other name.
int ModuleCopyDescriptor(const std::string& mapsName);

}  // namespace hsim
