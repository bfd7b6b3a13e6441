# What `cmake --install` puts where, and the packages CPack makes of it:
#
#   Linux: lib/libverrin.so.1 (with its libverrin.so link),
#          lib/libverrin_analysis.so.1 (likewise), bin/verrin,
#          include/verrin/*.h, lib/cmake/Verrin (find_package(Verrin), target
#          Verrin::verrin; with COMPONENTS analysis, Verrin::analysis),
#          lib/pkgconfig/verrin.pc and verrin_analysis.pc, share/doc/verrin
#          (README, docs, examples); `cmake --build --preset native --target
#          package` makes two .debs of it, as Debian splits a library:
#          verrin (component runtime: the command, the versioned libraries,
#          the docs and examples) and verrin-dev (component development: the
#          headers, the .so links, the CMake package and the .pc files).
#   Windows (win32 preset): the integrator's SDK, `cmake --build --preset win32
#          --target package` makes Verrin-<version>-win32-sdk.zip of it:
#          bin/Verrin.dll (stripped) and Verrin.dll.debug, bin/verrin.exe,
#          bin/verrin-host.exe, bin/VerrinAnalysis.dll, include/verrin/*.h,
#          lib/Verrin.def, lib/libVerrin.dll.a and lib/libVerrinAnalysis.dll.a
#          (MinGW), lib/Verrin.lib and lib/VerrinAnalysis.lib (MSVC),
#          lib/cmake/Verrin, cmake/toolchain-mingw-i686.cmake (for the
#          examples' CMake build), examples/, README.md and docs/.
include(CMakePackageConfigHelpers)

# Every file belongs to one of two components: runtime (what runs) and
# development (what builds against it). The Windows SDK zip holds both.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

# The public headers. verrin_exports.h and verrin_resources.h are included by
# verrin.h.
set(VERRIN_INSTALL_HEADERS
  ${PROJECT_SOURCE_DIR}/include/verrin/verrin.h
  ${PROJECT_SOURCE_DIR}/include/verrin/verrin_exports.h
  ${PROJECT_SOURCE_DIR}/include/verrin/verrin_resources.h)

# Further libraries and programs to ship beside the library and the verrin
# command, with the headers they add: targets listed here are installed to
# bin/ (programs, DLLs) and lib/ (shared objects, import libraries), and
# packaged with the rest.
set(VERRIN_EXTRA_INSTALL_TARGETS)
set(VERRIN_EXTRA_INSTALL_HEADERS ${PROJECT_SOURCE_DIR}/include/verrin/verrin_analysis.h
  ${PROJECT_SOURCE_DIR}/include/verrin/verrin_check.h)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Verrin)
if(WIN32)
  set(doc_dir .)
else()
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/verrin)
endif()

install(FILES ${VERRIN_INSTALL_HEADERS} ${VERRIN_EXTRA_INSTALL_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/verrin COMPONENT development)
# Named files only: a missing one stops the install instead of vanishing from
# the package. The project has no licence file yet; name it here once it has.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir} COMPONENT runtime)
# The pages the README links to, beside it, so that its links hold in the package.
set(VERRIN_INSTALL_DOCS analysis.md architecture.md c-api.md command.md development.md
    performance.md python.md resources.md host-main.png host-guided.png host-verify.png host-advisor.png)
list(TRANSFORM VERRIN_INSTALL_DOCS PREPEND ${PROJECT_SOURCE_DIR}/docs/)
install(FILES ${VERRIN_INSTALL_DOCS} DESTINATION ${doc_dir}/docs COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${doc_dir}/examples
        COMPONENT runtime)

# Both libraries find what lies beside them, wherever they are copied (the
# Python wheel carries the build tree's, python/setup.py): the run path
# $ORIGIN alone, the same in the build tree and installed.
if(NOT WIN32)
  set_target_properties(verrin_shared verrin_analysis PROPERTIES INSTALL_RPATH "$ORIGIN"
    BUILD_WITH_INSTALL_RPATH ON)
endif()

# The installed command finds the installed library, wherever the prefix is.
file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(verrin PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
set(programs verrin)
if(TARGET verrin_host)
  list(APPEND programs verrin_host)
endif()
install(TARGETS ${programs} ${VERRIN_EXTRA_INSTALL_TARGETS}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

if(WIN32)
  # The DLL ships stripped, its debug information beside it in
  # Verrin.dll.debug (found by gdb through the debug link); the build tree's
  # bin/Verrin.dll keeps it for the tests. Verrin.lib is the import library
  # for MSVC, made from the same module-definition file as the DLL.
  set(sdk_dir ${PROJECT_BINARY_DIR}/sdk)
  file(MAKE_DIRECTORY ${sdk_dir})
  find_program(VERRIN_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
  set(sdk_files ${sdk_dir}/Verrin.dll ${sdk_dir}/Verrin.dll.debug)
  add_custom_command(OUTPUT ${sdk_files}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:verrin_shared> Verrin.dll.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=Verrin.dll.debug
            $<TARGET_FILE:verrin_shared> Verrin.dll
    WORKING_DIRECTORY ${sdk_dir}
    DEPENDS verrin_shared
    COMMENT "Stripping Verrin.dll for the SDK"
    VERBATIM)
  if(VERRIN_LLVM_DLLTOOL)
    add_custom_command(OUTPUT ${sdk_dir}/Verrin.lib
      COMMAND ${VERRIN_LLVM_DLLTOOL} -m i386 -d ${VERRIN_DEF_FILE} -l ${sdk_dir}/Verrin.lib
      DEPENDS ${VERRIN_DEF_FILE}
      COMMENT "Writing the MSVC import library Verrin.lib"
      VERBATIM)
    list(APPEND sdk_files ${sdk_dir}/Verrin.lib)
  else()
    message(WARNING "llvm-dlltool not found (Debian: llvm): the SDK lacks lib/Verrin.lib")
  endif()
  if(VERRIN_LLVM_DLLTOOL)
    # The linker writes VerrinAnalysis.def as it links the DLL.
    add_custom_command(OUTPUT ${sdk_dir}/VerrinAnalysis.lib
      COMMAND ${VERRIN_LLVM_DLLTOOL} -m i386 -D VerrinAnalysis.dll -d ${VERRIN_ANALYSIS_DEF_FILE}
              -l ${sdk_dir}/VerrinAnalysis.lib
      DEPENDS verrin_analysis
      COMMENT "Writing the MSVC import library VerrinAnalysis.lib"
      VERBATIM)
    list(APPEND sdk_files ${sdk_dir}/VerrinAnalysis.lib)
  endif()
  add_custom_target(verrin_sdk_files ALL DEPENDS ${sdk_files})

  install(TARGETS verrin_shared EXPORT VerrinTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} EXCLUDE_FROM_ALL
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${sdk_dir}/Verrin.dll ${sdk_dir}/Verrin.dll.debug
          DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${VERRIN_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(VERRIN_LLVM_DLLTOOL)
    install(FILES ${sdk_dir}/Verrin.lib ${sdk_dir}/VerrinAnalysis.lib
            DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endif()
  install(TARGETS verrin_analysis EXPORT VerrinAnalysisTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  # The toolchain file the SDK's examples are built with; it finds MinGW-w64
  # on the integrator's machine and holds no path of this build.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake DESTINATION cmake
          COMPONENT development)
else()
  # The versioned files run; the unversioned link (libverrin.so) is what a
  # build links against.
  install(TARGETS verrin_shared EXPORT VerrinTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
            NAMELINK_COMPONENT development)
  install(TARGETS verrin_analysis EXPORT VerrinAnalysisTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
            NAMELINK_COMPONENT development)
  # The .pc files find their prefix from where they lie, so the tree can move.
  file(RELATIVE_PATH VERRIN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" VERRIN_PC_TO_PREFIX "${VERRIN_PC_TO_PREFIX}")
  foreach(pc verrin verrin_analysis)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/install/${pc}.pc.in
                   ${PROJECT_BINARY_DIR}/install/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/install/${pc}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
  endforeach()
endif()

install(EXPORT VerrinTargets NAMESPACE Verrin:: FILE VerrinTargets.cmake
        DESTINATION ${config_dir} COMPONENT development)
install(EXPORT VerrinAnalysisTargets NAMESPACE Verrin:: FILE VerrinAnalysisTargets.cmake
        DESTINATION ${config_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/VerrinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/VerrinConfig.cmake INSTALL_DESTINATION ${config_dir})
# A new major version is a new binary interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/VerrinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/VerrinConfig.cmake
              ${PROJECT_BINARY_DIR}/install/VerrinConfigVersion.cmake
        DESTINATION ${config_dir} COMPONENT development)

# Packages: one generator per build, so `--target package` makes exactly one.
set(CPACK_PACKAGE_VENDOR "Verrin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Probe calibration of an articulated coordinate-measuring arm against a reference sphere")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Verrin)
  set(CPACK_PACKAGE_FILE_NAME Verrin-${PROJECT_VERSION}-win32-sdk)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(VERRIN_PACKAGE_MAINTAINER "Verrin developers" CACHE STRING
    "The Maintainer field of the .deb")
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME verrin)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VERRIN_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # One package per component: verrin and verrin-dev, which needs exactly
  # this verrin (its links point into it).
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME verrin)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME verrin-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "verrin (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "the verrin command, libverrin.so.1 and libverrin_analysis.so.1, and the documentation")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "headers, CMake package and pkg-config files for building against the Verrin libraries")
endif()
include(CPack)
