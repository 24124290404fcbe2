# The applet author's kit, and everything `cmake --install` puts in place
# (included from the top CMakeLists.txt when the simulator is built):
#
#   bin/hsim, bin/barpack
#   lib/hsim/treasure.so, lib/hsim/textures.bar     the game, hsim's default
#   lib/libhsim-gl.a                                the GL/EGL forwarders
#   lib/pkgconfig/hsim.pc                           pkg-config hsim
#   lib/cmake/hsim/                                 find_package(hsim)
#   include/hsim/platform.h, include/hsim/gl.h
#   share/hsim/devices.txt, keymap.txt, applet.map  profiles, key map, exports
#   share/man/man1/hsim.1                           from --help (help2man)
#   share/bash-completion/completions/hsim          from the option table
#   share/doc/hsim/                                 the author's docs, examples/
#
# (lib is CMAKE_INSTALL_LIBDIR: lib/x86_64-linux-gnu for the prefix /usr.)
include(CMakePackageConfigHelpers)

# ---- The kit in the build tree, as the installed package gives it --------
# (examples/ is built with these, as an author's project is with the
# installed ones.)
add_library(hsim::gl ALIAS hsim_gl)
add_executable(hsim::barpack ALIAS barpack)
add_executable(hsim::hsim ALIAS hsim)
set(HSIM_APPLET_MAP ${CMAKE_SOURCE_DIR}/module/exports.map)
include(${CMAKE_CURRENT_LIST_DIR}/HsimApplet.cmake)

# ---- Files made from hsim itself at build time ---------------------------
# The default key map as a --keymap file, and the bash completion, from the
# tables compiled into hsim (hsim-gen).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/keymap.txt
  COMMAND hsim-gen keymap ${CMAKE_BINARY_DIR}/keymap.txt
  DEPENDS hsim-gen
  COMMENT "Writing keymap.txt, the default key map"
  VERBATIM)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/hsim.bash-completion
  COMMAND hsim-gen bash-completion ${CMAKE_BINARY_DIR}/hsim.bash-completion
  DEPENDS hsim-gen
  COMMENT "Writing the bash completion of hsim"
  VERBATIM)
set(HS_GENERATED ${CMAKE_BINARY_DIR}/keymap.txt ${CMAKE_BINARY_DIR}/hsim.bash-completion)
# The man page is hsim --help and --version, through help2man (Debian's
# help2man, which make deps installs), with cmake/hsim.h2m's sections.
find_program(HS_HELP2MAN help2man)
if(HS_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/hsim.h2m.in ${CMAKE_BINARY_DIR}/kit/hsim.h2m @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/hsim.1
    COMMAND ${HS_HELP2MAN} --no-info --section=1
      "--name=the desktop simulator of a handset applet platform"
      --include=${CMAKE_BINARY_DIR}/kit/hsim.h2m
      --output=${CMAKE_BINARY_DIR}/hsim.1 $<TARGET_FILE:hsim>
    DEPENDS hsim ${CMAKE_BINARY_DIR}/kit/hsim.h2m
    COMMENT "Writing the man page hsim.1 from hsim --help"
    VERBATIM)
  list(APPEND HS_GENERATED ${CMAKE_BINARY_DIR}/hsim.1)
  install(FILES ${CMAKE_BINARY_DIR}/hsim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no man page is built or installed (make deps installs it)")
endif()
add_custom_target(kit_files ALL DEPENDS ${HS_GENERATED})

# ---- Install --------------------------------------------------------------
install(TARGETS hsim barpack EXPORT hsimTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS treasure LIBRARY DESTINATION ${HS_INSTALL_PKGLIBDIR})
install(FILES ${CMAKE_BINARY_DIR}/textures.bar DESTINATION ${HS_INSTALL_PKGLIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/assets/devices.txt ${CMAKE_BINARY_DIR}/keymap.txt
  DESTINATION ${HS_INSTALL_PKGDATADIR})
install(FILES ${HSIM_APPLET_MAP} RENAME applet.map DESTINATION ${HS_INSTALL_PKGDATADIR})
install(FILES ${CMAKE_BINARY_DIR}/hsim.bash-completion RENAME hsim DESTINATION ${HS_INSTALL_COMPLETIONDIR})

# The kit: the headers, the forwarders, the package for CMake and pkg-config.
install(TARGETS hsim_gl EXPORT hsimTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${HS_KIT_INCLUDE_DIR}/hsim/platform.h ${HS_KIT_INCLUDE_DIR}/hsim/gl.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hsim)
install(EXPORT hsimTargets NAMESPACE hsim:: DESTINATION ${HS_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/hsimConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/hsimConfig.cmake
  INSTALL_DESTINATION ${HS_INSTALL_CMAKEDIR}
  PATH_VARS HS_INSTALL_PKGDATADIR)
# 0.x: a minor version may change the kit.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/hsimConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/hsimConfig.cmake ${CMAKE_BINARY_DIR}/kit/hsimConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/HsimApplet.cmake
  DESTINATION ${HS_INSTALL_CMAKEDIR})
# pkg-config: the prefix is found from the .pc file's own folder, so the
# installed tree may move (or be installed with another --prefix).
file(RELATIVE_PATH HS_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" HS_PC_PREFIX_FROM_PCDIR "${HS_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/hsim.pc.in ${CMAKE_BINARY_DIR}/kit/hsim.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kit/hsim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# What an author reads, and the examples to start from.
install(FILES ${CMAKE_SOURCE_DIR}/docs/applet.md ${CMAKE_SOURCE_DIR}/docs/simulator.md ${CMAKE_SOURCE_DIR}/docs/architecture.svg
  ${CMAKE_SOURCE_DIR}/docs/input-scripts.md ${CMAKE_SOURCE_DIR}/docs/resource-format.md DESTINATION ${HS_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${HS_INSTALL_DOCDIR}/examples
  PATTERN out EXCLUDE)  # examples/Makefile's own output, if it was run in the tree
