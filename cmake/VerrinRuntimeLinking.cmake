# The C++ runtime of the Linux libraries and the verrin command.
#
# libverrin.so and libverrin_analysis.so carry their own copy of the C++
# runtime (libstdc++ and libgcc), as Verrin.dll and VerrinAnalysis.dll do on
# Windows: their C APIs pass no C++ object, exception or allocation across the
# boundary, and their version scripts keep every runtime symbol local, so a
# host's own runtime, if it has one, never meets theirs. The verrin command
# links the same runtime statically; it then needs only libverrin.so.1, libm
# and libc, and starts without loading libstdc++.so.6, whose own relocations
# were most of what `verrin --version` cost (docs/performance.md).
# --gc-sections leaves out the parts of the runtime that nothing calls
# (libverrin.so: 1.4 MB of code without it, 0.3 MB with it).
#
# The sanitizer builds keep the shared runtime: their runtimes intercept it.
if(WIN32 OR NOT VERRIN_SANITIZER STREQUAL "" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  return()
endif()

set(VERRIN_STATIC_RUNTIME_TARGETS verrin_shared verrin_analysis verrin)
foreach(target ${VERRIN_STATIC_RUNTIME_TARGETS})
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
endforeach()

# What each of them loads: the C library, the maths library and the dynamic
# loader, and for the command libverrin.so.1 (it stays a client of the shared
# library, which hosts replace), but no C++ runtime of the system.
if(VERRIN_BUILD_TESTS)
  set(system_libraries "libc\\.so\\.6|libm\\.so\\.6|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+")
  foreach(target ${VERRIN_STATIC_RUNTIME_TARGETS})
    set(required "libc.so.6")
    set(allowed "${system_libraries}")
    if(target STREQUAL "verrin")
      set(required "libc.so.6|libverrin.so.${VERRIN_ABI_VERSION}")
      set(allowed "${allowed}|libverrin\\.so\\.${VERRIN_ABI_VERSION}")
    endif()
    add_test(NAME runtime_libraries_${target}
      COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DFILE=$<TARGET_FILE:${target}>
              "-DALLOWED=${allowed}" "-DREQUIRED=${required}"
              -P ${PROJECT_SOURCE_DIR}/cmake/check-needed.cmake)
  endforeach()
endif()
