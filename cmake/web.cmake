# The web build (the `web` preset, emscripten's toolchain): the game and the
# simulator's core built to WebAssembly as one program for the page in
# web/. The module is linked in, not loaded as a side module: its 102 GL and
# EGL forwarders are its own, and the page's GL is reached only under the
# emscripten_gl* names, so nothing clashes and one .wasm is loaded. Where
# the core cannot run in a page (dlopen, signals, reserved address space,
# SDL, Mesa, FreeType) the sources under */web/ take the place of the
# native ones. HS_HOST_BUILD is a native build tree: its textures.bar and
# glyph atlas are the page's data.
set(HS_HOST_BUILD "" CACHE PATH "A native build tree (textures.bar, the glyph atlas)")
if(NOT HS_HOST_BUILD OR NOT EXISTS ${HS_HOST_BUILD}/textures.bar)
  message(FATAL_ERROR "the web build needs HS_HOST_BUILD, a native build tree with textures.bar (make web sets it)")
endif()

add_subdirectory(module)
# The shipped .so is the native build's; here the module's code is linked.
set_target_properties(treasure PROPERTIES EXCLUDE_FROM_ALL ON)

set(SIM ${CMAKE_SOURCE_DIR}/simulator)
# xxHash is header-only when inlined; its header is the Debian package's.
configure_file(/usr/include/xxhash.h ${CMAKE_BINARY_DIR}/web-include/xxhash.h COPYONLY)

file(GLOB WEB_INPUTS ${SIM}/inputs/*.cpp)
list(REMOVE_ITEM WEB_INPUTS ${SIM}/inputs/key_map.cpp ${SIM}/inputs/sdl_library.cpp)
file(GLOB WEB_OBJECTS ${SIM}/objects/*.cpp)
list(REMOVE_ITEM WEB_OBJECTS ${SIM}/objects/arena_pages.cpp)
file(GLOB WEB_LOOP ${SIM}/loop/*.cpp)
# The GL checks' view of the applet's memory reads native backtraces; the
# page runs without the checks.
list(REMOVE_ITEM WEB_LOOP ${SIM}/loop/applet_calls.cpp ${SIM}/loop/module_library.cpp ${SIM}/loop/module_watch.cpp
  ${SIM}/loop/applet_memory.cpp ${SIM}/loop/state_file.cpp)
file(GLOB WEB_GFX ${SIM}/gfx/*.cpp ${SIM}/gfx/layers/*.cpp ${SIM}/gfx/base/*.cpp)
list(REMOVE_ITEM WEB_GFX ${SIM}/gfx/graphics_factory.cpp)

# The simulator's core for the page, shared by the game's program and the
# examples'.
add_library(hsim_web_core STATIC
  ${SIM}/common/log.cpp ${SIM}/common/output_guard.cpp
  ${SIM}/resources/bar_file.cpp ${SIM}/resources/bmp_image.cpp ${SIM}/resources/file_bytes.cpp
  ${WEB_OBJECTS} ${SIM}/objects/web/arena_pages.cpp
  ${WEB_INPUTS}
  ${WEB_GFX} ${SIM}/text/text_layer.cpp ${SIM}/text/text_draw.cpp
  ${SIM}/gfx/web/gles_layer.cpp ${SIM}/gfx/web/emulation_limits.cpp ${SIM}/gfx/web/web_float_gl.cpp
  ${SIM}/gfx/web/web_graphics.cpp ${SIM}/text/web/text_atlas.cpp
  ${WEB_LOOP} ${SIM}/loop/web/applet_calls.cpp ${SIM}/loop/web/module_library.cpp
  ${SIM}/loaders/loader_table.cpp ${SIM}/loaders/web/module_loaders.cpp ${SIM}/loaders/web/module_file.cpp
  ${SIM}/frontends/web/web_front_end.cpp
  ${SIM}/app/web/web_main.cpp)
# The native implementations' bookkeeping that the page's have no use for.
set_source_files_properties(${SIM}/loop/web/applet_calls.cpp ${SIM}/loop/web/module_library.cpp
  PROPERTIES COMPILE_OPTIONS -Wno-unused-private-field)
target_include_directories(hsim_web_core PUBLIC ${CMAKE_SOURCE_DIR} ${SIM} PRIVATE ${CMAKE_BINARY_DIR}/web-include)
target_compile_definitions(hsim_web_core PRIVATE XXH_INLINE_ALL HSIM_GLYPH_ATLAS="${HS_HOST_BUILD}/glyph_atlas.inc")
target_compile_options(hsim_web_core PRIVATE ${HS_WARNINGS})

# hs_web_program(NAME APPLET_LIBRARY... DATA FILE@/data/NAME...): NAME.js,
# NAME.wasm and NAME.data in the page's folder.
function(hs_web_program name)
  cmake_parse_arguments(P "" "" "LIBS;DATA" ${ARGN})
  add_executable(${name}_web ${SIM}/app/web/web_program.cpp)
  # The core's main and hs_* calls are in a static library: kept whole.
  target_link_libraries(${name}_web PRIVATE -Wl,--whole-archive hsim_web_core -Wl,--no-whole-archive ${P_LIBS})
  set_property(TARGET ${name}_web APPEND PROPERTY LINK_DEPENDS ${SIM}/gfx/web/gl_emulation.js)
  set_target_properties(${name}_web PROPERTIES OUTPUT_NAME ${name} SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${HS_WEB_OUT})
  set(preloads)
  foreach(file IN LISTS P_DATA)
    list(APPEND preloads "SHELL:--preload-file ${file}")
  endforeach()
  target_link_options(${name}_web PRIVATE
    -sLEGACY_GL_EMULATION=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
    -sEXPORTED_RUNTIME_METHODS=[HEAPU8]
    "SHELL:--js-library ${SIM}/gfx/web/gl_emulation.js"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/devices.txt@/data/devices.txt"
    ${preloads})
endfunction()

hs_web_program(hsim LIBS module_code DATA
  ${HS_HOST_BUILD}/textures.bar@/data/textures.bar
  ${CMAKE_SOURCE_DIR}/assets/demo.script@/data/demo.script
  ${CMAKE_SOURCE_DIR}/assets/demo.seed@/data/demo.seed)

# The examples, from their sources as an author builds them, against the
# kit's forwarders: ?applet=spin and ?applet=dots on the page.
add_library(spin_applet STATIC ${CMAKE_SOURCE_DIR}/examples/spin/spin.cpp)
add_library(dots_applet STATIC ${CMAKE_SOURCE_DIR}/examples/dots/dots.cpp)
foreach(example spin dots)
  target_link_libraries(${example}_applet PUBLIC hsim_gl)
endforeach()
hs_web_program(spin LIBS spin_applet DATA ${HS_HOST_BUILD}/examples/spin.bar@/data/spin.bar)
hs_web_program(dots LIBS dots_applet)
# The web test's applet of two timers (tests/web/), for its ?input run.
add_library(two_timers_applet STATIC ${CMAKE_SOURCE_DIR}/tests/web/two_timers.c
  ${CMAKE_SOURCE_DIR}/tests/support/static_applet.c)
target_include_directories(two_timers_applet PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
hs_web_program(two_timers LIBS two_timers_applet)

# The page's own files beside the programs.
foreach(file index.html page.js page.css)
  configure_file(${CMAKE_SOURCE_DIR}/web/${file} ${HS_WEB_OUT}/${file} COPYONLY)
endforeach()
