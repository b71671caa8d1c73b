# Run after a Qt Test program is built: lists its test functions and data
# rows (-datatags) and writes one CTest test per row into CTEST_FILE.
# Inputs: TEST_EXECUTABLE, TEST_NAME, CTEST_FILE, TEST_TIMEOUT.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_EXECUTABLE}" -datatags
  OUTPUT_VARIABLE listing ERROR_QUIET RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags failed (${rc})")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(out "")
foreach(line IN LISTS lines)
  # "Class function [row tag]"
  if(NOT line MATCHES "^[^ ]+ ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
    continue()
  endif()
  set(fn "${CMAKE_MATCH_1}")
  set(tag "${CMAKE_MATCH_3}")
  if(tag STREQUAL "")
    set(arg "${fn}")
  else()
    set(arg "${fn}:${tag}")
  endif()
  string(APPEND out "add_test([==[${TEST_NAME}.${arg}]==] [==[${TEST_EXECUTABLE}]==] [==[${arg}]==])\n"
    "set_tests_properties([==[${TEST_NAME}.${arg}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen"
    " TIMEOUT ${TEST_TIMEOUT})\n")
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test functions")
endif()
file(WRITE "${CTEST_FILE}" "${out}")
