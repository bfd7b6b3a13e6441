# What `cmake --install` puts where, and the packages CPack makes of it:
#
#   Linux: lib/libverrin.so.1 (with its libverrin.so link), bin/verrin,
#          include/verrin/*.h, lib/cmake/Verrin (find_package(Verrin), target
#          Verrin::verrin), lib/pkgconfig/verrin.pc, share/doc/verrin (README,
#          docs, examples); `cmake --build --preset native --target package` makes a
#          .deb of it.
#   Windows (win32 preset): the integrator's SDK, `cmake --build --preset win32
#          --target package` makes Verrin-<version>-win32-sdk.zip of it:
#          bin/Verrin.dll (stripped) and Verrin.dll.debug, bin/verrin.exe,
#          bin/verrin-host.exe, include/verrin/*.h, lib/Verrin.def,
#          lib/libVerrin.dll.a (MinGW), lib/Verrin.lib (MSVC), lib/cmake/Verrin,
#          examples/, README.md and docs/.
include(CMakePackageConfigHelpers)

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
set(VERRIN_EXTRA_INSTALL_TARGETS verrin_analysis)
set(VERRIN_EXTRA_INSTALL_HEADERS ${PROJECT_SOURCE_DIR}/include/verrin/verrin_analysis.h
  ${PROJECT_SOURCE_DIR}/include/verrin/verrin_check.h)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Verrin)
if(WIN32)
  set(doc_dir .)
else()
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/verrin)
endif()

install(FILES ${VERRIN_INSTALL_HEADERS} ${VERRIN_EXTRA_INSTALL_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/verrin)
# Named files only: a missing one stops the install instead of vanishing from
# the package. The project has no licence file yet; name it here once it has.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir})
# The pages the README links to, beside it, so that its links hold in the package.
set(VERRIN_INSTALL_DOCS analysis.md architecture.md c-api.md command.md development.md
    performance.md python.md resources.md host-main.png host-guided.png)
list(TRANSFORM VERRIN_INSTALL_DOCS PREPEND ${PROJECT_SOURCE_DIR}/docs/)
install(FILES ${VERRIN_INSTALL_DOCS} DESTINATION ${doc_dir}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${doc_dir}/examples)

# The installed command finds the installed library, wherever the prefix is.
file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(verrin PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
set(programs verrin)
if(TARGET verrin_host)
  list(APPEND programs verrin_host)
endif()
install(TARGETS ${programs} ${VERRIN_EXTRA_INSTALL_TARGETS}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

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
  add_custom_target(verrin_sdk_files ALL DEPENDS ${sdk_files})

  install(TARGETS verrin_shared EXPORT VerrinTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} EXCLUDE_FROM_ALL
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${sdk_dir}/Verrin.dll ${sdk_dir}/Verrin.dll.debug
          DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VERRIN_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(VERRIN_LLVM_DLLTOOL)
    install(FILES ${sdk_dir}/Verrin.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
else()
  install(TARGETS verrin_shared EXPORT VerrinTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # verrin.pc finds its prefix from where it lies, so the tree can move.
  file(RELATIVE_PATH VERRIN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" VERRIN_PC_TO_PREFIX "${VERRIN_PC_TO_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/verrin.pc.in
                 ${PROJECT_BINARY_DIR}/install/verrin.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/install/verrin.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

install(EXPORT VerrinTargets NAMESPACE Verrin:: FILE VerrinTargets.cmake
        DESTINATION ${config_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/VerrinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/VerrinConfig.cmake INSTALL_DESTINATION ${config_dir})
# A new major version is a new binary interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/VerrinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/VerrinConfig.cmake
              ${PROJECT_BINARY_DIR}/install/VerrinConfigVersion.cmake
        DESTINATION ${config_dir})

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
endif()
include(CPack)
