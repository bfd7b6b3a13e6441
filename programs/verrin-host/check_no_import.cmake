# Fails the build when PROGRAM imports Verrin.dll: the host is meant to load
# it with LoadLibrary only.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(TOLOWER "${dump}" dump)
if(dump MATCHES "dll name: verrin.dll")
  message(FATAL_ERROR "${PROGRAM} imports Verrin.dll; it must load it with LoadLibrary")
endif()
