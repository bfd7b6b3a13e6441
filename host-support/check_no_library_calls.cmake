# Fails the build when ARCHIVE (the programs' host-side support) calls a function
# of the library directly rather than through its export table.
execute_process(COMMAND ${NM} -u ${ARCHIVE} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${ARCHIVE} failed")
endif()
string(REGEX MATCHALL "[_A-Za-z0-9]*Kova[A-Za-z0-9_]*" calls "${symbols}")
if(calls)
  list(REMOVE_DUPLICATES calls)
  string(REPLACE ";" ", " calls "${calls}")
  message(FATAL_ERROR "${ARCHIVE} calls the library directly: ${calls}")
endif()
