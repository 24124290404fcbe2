# hsim_add_applet: builds an applet module for hsim the way the game is built.
#
#   hsim_add_applet(<name> <source>...
#                   [RESOURCES <id>=<image.bmp>...]
#                   [RESOURCE_FILE <file.bar>]
#                   [OUTPUT_DIRECTORY <dir>])
#
# Makes <name>.so (a MODULE library) in OUTPUT_DIRECTORY (default: the
# current binary folder):
#   - compiled with hidden visibility and position-independent code, so only
#     what is marked exported (HSIM_EXPORT AEEMod_Load, in <hsim/gl.h>) and
#     the forwarders leave the module;
#   - linked with hsim::gl, the GL ES and EGL forwarders, and no GL or EGL
#     library; with the kit's version script (AEEMod_Load and the forwarders
#     only), -Bsymbolic (the module's own GL calls reach its own forwarders
#     even where the host has the driver's same-named functions loaded) and
#     --no-undefined (a missing function fails the link, not the load).
# With RESOURCES, barpack packs the images (24-bit BMP, paths relative to the
# current source folder) under their ids into RESOURCE_FILE (default
# <name>.bar) beside the module, where hsim looks for it by default: the
# name the applet passes to LoadResBitmap.
#
# Both the installed package (find_package(hsim)) and hsim's own build tree
# define hsim::gl, hsim::barpack and HSIM_APPLET_MAP before including this.
function(hsim_add_applet name)
  cmake_parse_arguments(PARSE_ARGV 1 APPLET "" "RESOURCE_FILE;OUTPUT_DIRECTORY" "RESOURCES")
  if(NOT APPLET_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hsim_add_applet(${name}): no source files given")
  endif()
  if(NOT APPLET_OUTPUT_DIRECTORY)
    set(APPLET_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT APPLET_RESOURCE_FILE)
    set(APPLET_RESOURCE_FILE ${name}.bar)
  endif()

  add_library(${name} MODULE ${APPLET_UNPARSED_ARGUMENTS})
  # "$<0:>": a multi-configuration generator adds no folder of its own, so
  # the module and its resource file stay side by side.
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${APPLET_OUTPUT_DIRECTORY}$<0:>"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    LINK_DEPENDS ${HSIM_APPLET_MAP})
  target_link_libraries(${name} PRIVATE hsim::gl)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${HSIM_APPLET_MAP} -Wl,-Bsymbolic -Wl,--no-undefined)

  if(APPLET_RESOURCES)
    set(images "")
    set(specs "")
    foreach(resource IN LISTS APPLET_RESOURCES)
      if(NOT resource MATCHES "^([0-9]+)=(.+)$")
        message(FATAL_ERROR "hsim_add_applet(${name}): '${resource}' is not <id>=<image.bmp>")
      endif()
      set(image ${CMAKE_MATCH_2})
      cmake_path(ABSOLUTE_PATH image BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND images ${image})
      list(APPEND specs ${CMAKE_MATCH_1}=${image})
    endforeach()
    set(bar ${APPLET_OUTPUT_DIRECTORY}/${APPLET_RESOURCE_FILE})
    add_custom_command(OUTPUT ${bar}
      COMMAND hsim::barpack pack ${bar} ${specs}
      DEPENDS ${images} hsim::barpack
      COMMENT "Packing ${APPLET_RESOURCE_FILE} for ${name}"
      VERBATIM)
    add_custom_target(${name}_resources DEPENDS ${bar})
    add_dependencies(${name} ${name}_resources)
  endif()
endfunction()
