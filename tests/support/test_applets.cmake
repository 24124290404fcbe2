# hs_test_applets(<name> BASE <sources> APPLETS <sources> [OPTIONS <flags>])
# Small applets written from the platform header alone: the base (BASE,
# with the static applet skeleton) compiled once, and each of APPLETS a
# module over it, <stem>.so in applets/ of the folder's build; their targets
# are <name>_<stem>, listed in <name>_APPLETS. OPTIONS go to every compile.
include_guard(GLOBAL)
function(hs_test_applets name)
  cmake_parse_arguments(A "" "" "BASE;APPLETS;OPTIONS" ${ARGN})
  add_library(${name}_base OBJECT ${A_BASE} ${CMAKE_SOURCE_DIR}/tests/support/static_applet.c)
  set_target_properties(${name}_base PROPERTIES POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${name}_base PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name}_base PRIVATE ${HS_WARNINGS} ${A_OPTIONS})
  set(applets)
  foreach(source ${A_APPLETS})
    get_filename_component(stem ${source} NAME_WE)
    add_library(${name}_${stem} MODULE ${source} $<TARGET_OBJECTS:${name}_base>)
    set_target_properties(${name}_${stem} PROPERTIES PREFIX "" OUTPUT_NAME ${stem}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/applets CXX_VISIBILITY_PRESET hidden)
    target_include_directories(${name}_${stem} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${name}_${stem} PRIVATE ${HS_WARNINGS} ${A_OPTIONS})
    list(APPEND applets ${name}_${stem})
  endforeach()
  set(${name}_APPLETS ${applets} PARENT_SCOPE)
endfunction()
