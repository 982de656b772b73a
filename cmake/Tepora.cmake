# Helpers shared by the folders' CMakeLists.
include(GoogleTest)

# tepora_add_test(<name> SOURCES ... LIBS ... [THREADED] [GUI])
#   THREADED: the test exercises two threads; it also runs in the ThreadSanitizer build.
#   GUI: needs Qt (offscreen); skipped when the Qt parts are not built.
function(tepora_add_test name)
  cmake_parse_arguments(T "THREADED;GUI" "" "SOURCES;LIBS" ${ARGN})
  if(T_GUI AND NOT TEPORA_BUILD_GUI)
    return()
  endif()
  if(NOT T_THREADED AND TEPORA_SANITIZE STREQUAL "thread")
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tepora_testsupport tepora_testswitch GTest::gtest GTest::gmock)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Test)
  endif()
  # gtest_discover_tests cannot pass list values through, so one label and one
  # environment variable; the folder of the built programs is compiled in.
  set(label unit)
  if(T_THREADED)
    set(label threaded)
  endif()
  target_compile_definitions(${name} PRIVATE TEPORA_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${label} TIMEOUT 300 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# tepora_logic_library(<name> <glob>... [EXCLUDE <regex>])
#   A static library of the folder's sources matching the globs.
function(tepora_logic_library name)
  cmake_parse_arguments(L "" "EXCLUDE" "" ${ARGN})
  set(sources "")
  foreach(g ${L_UNPARSED_ARGUMENTS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${g})
    list(APPEND sources ${found})
  endforeach()
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
endfunction()

# tepora_gui_sources(<glob>... [EXCLUDE <regex>]): add the folder's window sources to
# tepora_gui, less those matching the regex (the folder's logic library holds them).
function(tepora_gui_sources)
  if(NOT TARGET tepora_gui)
    return()
  endif()
  cmake_parse_arguments(G "" "EXCLUDE" "" ${ARGN})
  foreach(g ${G_UNPARSED_ARGUMENTS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${g})
    if(G_EXCLUDE AND found)
      list(FILTER found EXCLUDE REGEX "${G_EXCLUDE}")
    endif()
    target_sources(tepora_gui PRIVATE ${found})
  endforeach()
endfunction()
