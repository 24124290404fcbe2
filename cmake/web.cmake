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
file(GLOB WEB_GFX ${SIM}/gfx/*.cpp)
list(REMOVE_ITEM WEB_GFX ${SIM}/gfx/graphics_factory.cpp)

add_executable(hsim_web
  ${SIM}/common/log.cpp
  ${SIM}/resources/bar_file.cpp ${SIM}/resources/bmp_image.cpp ${SIM}/resources/file_bytes.cpp
  ${WEB_OBJECTS} ${SIM}/objects/web/arena_pages.cpp
  ${WEB_INPUTS}
  ${WEB_GFX} ${SIM}/gfx/null/null_gl.cpp ${SIM}/gfx/mesa/text_layer.cpp ${SIM}/gfx/mesa/text_draw.cpp
  ${SIM}/gfx/web/gles_layer.cpp ${SIM}/gfx/web/emulation_limits.cpp ${SIM}/gfx/web/web_float_gl.cpp ${SIM}/gfx/web/web_graphics.cpp
  ${SIM}/gfx/web/text_atlas.cpp
  ${WEB_LOOP} ${SIM}/loop/web/applet_calls.cpp ${SIM}/loop/web/module_library.cpp
  ${SIM}/frontends/web/web_front_end.cpp
  ${SIM}/app/web/web_main.cpp)
# The native implementations' bookkeeping that the page's have no use for.
set_source_files_properties(${SIM}/loop/web/applet_calls.cpp ${SIM}/loop/web/module_library.cpp
  PROPERTIES COMPILE_OPTIONS -Wno-unused-private-field)
target_include_directories(hsim_web PRIVATE ${CMAKE_SOURCE_DIR} ${SIM} ${CMAKE_BINARY_DIR}/web-include)
target_compile_definitions(hsim_web PRIVATE XXH_INLINE_ALL HSIM_GLYPH_ATLAS="${HS_HOST_BUILD}/glyph_atlas.inc")
target_compile_options(hsim_web PRIVATE ${HS_WARNINGS})
target_link_libraries(hsim_web PRIVATE module_code)
set_property(TARGET hsim_web APPEND PROPERTY LINK_DEPENDS ${SIM}/gfx/web/gl_emulation.js)
set_target_properties(hsim_web PROPERTIES OUTPUT_NAME hsim SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${HS_WEB_OUT})
target_link_options(hsim_web PRIVATE
  -sLEGACY_GL_EMULATION=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=[HEAPU8]
  "SHELL:--js-library ${SIM}/gfx/web/gl_emulation.js"
  "SHELL:--preload-file ${HS_HOST_BUILD}/textures.bar@/data/textures.bar"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/devices.txt@/data/devices.txt"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/demo.script@/data/demo.script"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/demo.seed@/data/demo.seed")

# The page's own files beside the program.
foreach(file index.html page.js page.css)
  configure_file(${CMAKE_SOURCE_DIR}/web/${file} ${HS_WEB_OUT}/${file} COPYONLY)
endforeach()
