# Fails when the shared library carries a name that only tests use, so that
# hosts get nothing but what they call.
# Usage: cmake -DNM=nm -DOBJDUMP=objdump -DLIBRARY=unstripped -DSTRIPPED=stripped
#              -DFORBIDDEN="a|b" -DPRESENT="c|d" -DEXPORTED="e|f" -P check-library-names.cmake
# FORBIDDEN: names that must appear in neither the full symbol table of
# LIBRARY, the export table of STRIPPED, nor any string STRIPPED holds (type
# names included). PRESENT: names the full symbol table must list, and
# EXPORTED names the stripped export table must list, so that neither listing
# can pass by being empty.
function(run_tool output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${errors}")
  endif()
  set(${output} "${listing}" PARENT_SCOPE)
endfunction()

foreach(names FORBIDDEN PRESENT EXPORTED)
  string(REPLACE "|" ";" ${names} "${${names}}")
endforeach()

run_tool(symbols ${NM} -C ${LIBRARY})
run_tool(exports ${OBJDUMP} -p ${STRIPPED})
if(NOT exports MATCHES "\\[Ordinal/Name Pointer\\] Table")
  # ELF: the dynamic symbols are the export table.
  run_tool(exports ${NM} -D --defined-only ${STRIPPED})
endif()
file(STRINGS ${STRIPPED} strings)

set(failures "")
foreach(name ${FORBIDDEN})
  foreach(listing symbols exports strings)
    string(FIND "${${listing}}" "${name}" at)
    if(NOT at EQUAL -1)
      list(APPEND failures "'${name}' in the ${listing} of the library")
    endif()
  endforeach()
endforeach()
foreach(name ${PRESENT})
  string(FIND "${symbols}" "${name}" at)
  if(at EQUAL -1)
    list(APPEND failures "'${name}' missing from the symbols of ${LIBRARY}: not a full symbol table")
  endif()
endforeach()
foreach(name ${EXPORTED})
  string(FIND "${exports}" "${name}" at)
  if(at EQUAL -1)
    list(APPEND failures "'${name}' missing from the exports of ${STRIPPED}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "test-only names in the shared library:\n  ${failures}")
endif()
message(STATUS "no test-only names in ${LIBRARY} or ${STRIPPED}")
