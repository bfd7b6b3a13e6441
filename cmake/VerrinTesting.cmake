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

# verrin_add_test(NAME target SOURCES ... LIBS ...)
# Natively every test case becomes a CTest test; under Wine each program runs
# once as a whole, since every start of Wine costs a second or so.
function(verrin_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(WIN32)
    # Wine ends a crashed program with exit code 0; this makes it fail.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/win32_crash_guard.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main verrin_options)
  # Shared helpers of the tests: "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${VERRIN_GTEST_UNDER_WINE} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
