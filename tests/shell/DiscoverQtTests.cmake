# Lists the test functions of a Qt Test program and writes one CTest test per function.
#   -D EXECUTABLE=... -D TEST_PREFIX=... -D OUTPUT=... -D ENVIRONMENT_FILE=...
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
    ${EXECUTABLE} -functions
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} -functions failed: ${result}")
endif()
file(READ ${ENVIRONMENT_FILE} environment)
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    continue()
  endif()
  set(function ${CMAKE_MATCH_1})
  string(APPEND script
    "add_test([=[${TEST_PREFIX}.${function}]=] [=[${EXECUTABLE}]=] [=[${function}]=])\n"
    "set_tests_properties([=[${TEST_PREFIX}.${function}]=] PROPERTIES"
    " ENVIRONMENT [=[${environment}]=] TIMEOUT 300)\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
