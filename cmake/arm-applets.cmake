# The handset's own builds of the game and of the examples: 32-bit ARM,
# made by Debian's cross compiler (g++-arm-linux-gnueabihf) in a build of
# their own under build/arm-build, and put in build/arm/ with the resource
# files the native build packs, for hsim to run on its emulated ARM core:
#   build/hsim build/arm/treasure.so
# Left out, with a note, where the cross compiler is missing.
if(CMAKE_CROSSCOMPILING)
  # Inside that build: the examples as applets, against the kit's headers
  # and this build's GL forwarders, linked as hsim_add_applet links them.
  if(HS_ARM_APPLETS)
    # The examples, and the chaos applet of the tests (tests/chaos).
    foreach(example spin:examples/spin dots:examples/dots chaos:tests/chaos)
      string(REPLACE ":" ";" parts ${example})
      list(GET parts 0 example)
      list(GET parts 1 folder)
      add_library(${example} MODULE ${CMAKE_SOURCE_DIR}/${folder}/${example}.cpp)
      set_target_properties(${example} PROPERTIES PREFIX "" SUFFIX ".so"
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        POSITION_INDEPENDENT_CODE ON LINK_DEPENDS ${CMAKE_SOURCE_DIR}/module/exports.map)
      target_link_libraries(${example} PRIVATE hsim_gl)
      target_link_options(${example} PRIVATE
        -Wl,--version-script=${CMAKE_SOURCE_DIR}/module/exports.map -Wl,-Bsymbolic -Wl,--no-undefined
        -static-libstdc++ -static-libgcc)
    endforeach()
    add_custom_target(arm_applets DEPENDS treasure spin dots chaos)
  endif()
  return()
endif()

find_program(HS_ARM_CXX arm-linux-gnueabihf-g++)
if(NOT HS_ARM_CXX)
  message(STATUS "arm-linux-gnueabihf-g++ not found: the ARM builds of the applets are left out (the tests of them say so)")
  return()
endif()
include(ExternalProject)
set(HS_ARM_DIR ${CMAKE_BINARY_DIR}/arm)
ExternalProject_Add(arm_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/arm-build
  CMAKE_ARGS -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/arm-linux-gnueabihf.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DHS_WERROR=${HS_WERROR}
    -DHS_BUILD_SIMULATOR=OFF -DHS_BUILD_TESTS=OFF -DHS_ARM_APPLETS=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target arm_applets
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
# The modules, each with its resource file beside it: the same bytes as
# the native one's.
set(HS_ARM_BUILT ${CMAKE_BINARY_DIR}/arm-build)
add_custom_target(arm_applets ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HS_ARM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${HS_ARM_BUILT}/treasure.so ${HS_ARM_BUILT}/spin.so
          ${HS_ARM_BUILT}/dots.so ${HS_ARM_BUILT}/chaos.so ${HS_ARM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/textures.bar ${HS_ARM_DIR}/textures.bar
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/examples/spin.bar ${HS_ARM_DIR}/spin.bar
  DEPENDS arm_build
  COMMENT "The ARM applets in ${HS_ARM_DIR}")
add_dependencies(arm_applets textures spin_resources)
set(HS_ARM_APPLETS_BUILT ON)
