# Run after a Qt Test program is built: lists its test functions
# (-functions) and writes one CTest test per function into CTEST_FILE.
# Inputs: TEST_EXECUTABLE, TEST_NAME, CTEST_FILE, TEST_TIMEOUT.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_EXECUTABLE}" -functions
  OUTPUT_VARIABLE listing ERROR_QUIET RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions failed (${rc})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(out "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    continue()
  endif()
  set(fn "${CMAKE_MATCH_1}")
  string(APPEND out "add_test([==[${TEST_NAME}.${fn}]==] [==[${TEST_EXECUTABLE}]==] ${fn})\n"
    "set_tests_properties([==[${TEST_NAME}.${fn}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen"
    " TIMEOUT ${TEST_TIMEOUT})\n")
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test functions")
endif()
file(WRITE "${CTEST_FILE}" "${out}")
