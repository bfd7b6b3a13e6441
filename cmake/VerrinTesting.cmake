# GoogleTest from Debian's source package, built with the project so that the
# same tests compile natively and for Windows.
set(VERRIN_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VERRIN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -ffp-contract=off)

include(GoogleTest)

# The Windows test programs all share one Wine prefix inside the build tree;
# this fixture creates it once, and lets it settle, before any of them runs.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME wine_prefix_setup
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
            ${PROJECT_SOURCE_DIR}/cmake/prepare-wine-prefix.sh)
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
  # Runs a GoogleTest program under Wine; it fails when the program did not
  # get to its end, whatever exit code Wine gave it.
  set(VERRIN_GTEST_UNDER_WINE ${PROJECT_SOURCE_DIR}/cmake/run-gtest-under-wine.sh)
endif()

# Wine ends a crashed program with exit code 0; this guard, linked into every
# Windows test program, makes it fail. Compiled once for all of them.
if(WIN32)
  add_library(verrin_win32_crash_guard OBJECT ${PROJECT_SOURCE_DIR}/tests/support/win32_crash_guard.cpp)
  target_link_libraries(verrin_win32_crash_guard PRIVATE verrin_options)
endif()

# verrin_add_test(NAME target [ONE_THREAD] [WINE_COST seconds] SOURCES ... LIBS ...)
# Natively every test case becomes a CTest test; under Wine each program runs
# once as a whole, since every start of Wine costs a second or so.
#
# ONE_THREAD: the program runs on one thread and neither loads the calibration
# library nor starts the analysis library's threads, so ThreadSanitizer has
# nothing to watch in it: the ThreadSanitizer build leaves it unbuilt and
# unregistered (the other builds run it).
# WINE_COST: about how long the program takes under Wine, so that CTest starts
# the long ones first (without its cost data, a fresh build tree runs the tests
# in the order they were added, and a long one started last holds up the end).
function(verrin_add_test name)
  cmake_parse_arguments(ARG "ONE_THREAD" "WINE_COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(WIN32)
    target_link_libraries(${name} PRIVATE verrin_win32_crash_guard)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main verrin_options)
  # Shared helpers of the tests: "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_ONE_THREAD AND VERRIN_SANITIZER STREQUAL "thread")
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${VERRIN_GTEST_UNDER_WINE} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    if(ARG_WINE_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_WINE_COST})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# verrin_tool_program(target ...): programs built for people to run by hand
# (generators, long runs, timings), which the scripts take from the native and
# Windows build trees. The sanitizer builds, which run none of them, leave them
# unbuilt.
function(verrin_tool_program)
  if(NOT VERRIN_SANITIZER STREQUAL "")
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
