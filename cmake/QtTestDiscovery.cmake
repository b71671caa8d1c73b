# Run after a Qt Test program is built: lists its test functions
# (-functions) and writes one CTest test per function into CTEST_FILE; a
# function in ROW_FUNCTIONS (comma-separated) gets one test per data row
# (-datatags), run as "function:row".
# Inputs: TEST_EXECUTABLE, TEST_NAME, CTEST_FILE, TEST_TIMEOUT, ROW_FUNCTIONS.
cmake_minimum_required(VERSION 3.25)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_EXECUTABLE}" -functions
  OUTPUT_VARIABLE listing ERROR_QUIET RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions failed (${rc})")
endif()
string(REPLACE "," ";" row_functions "${ROW_FUNCTIONS}")
set(rows_listing "")
if(row_functions)
  execute_process(COMMAND "${TEST_EXECUTABLE}" -datatags
    OUTPUT_VARIABLE rows_listing ERROR_QUIET RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags failed (${rc})")
  endif()
  string(REPLACE ";" "\\;" rows_listing "${rows_listing}")
  string(REPLACE "\n" ";" rows_listing "${rows_listing}")
endif()

set(out "")
function(add_one test_name argument)
  string(APPEND out "add_test([==[${test_name}]==] [==[${TEST_EXECUTABLE}]==] [==[${argument}]==])\n"
    "set_tests_properties([==[${test_name}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen"
    " TIMEOUT ${TEST_TIMEOUT})\n")
  set(out "${out}" PARENT_SCOPE)
endfunction()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    continue()
  endif()
  set(fn "${CMAKE_MATCH_1}")
  if(NOT fn IN_LIST row_functions)
    add_one("${TEST_NAME}.${fn}" "${fn}")
    continue()
  endif()
  # "Class function row text"
  set(found 0)
  foreach(row_line IN LISTS rows_listing)
    if(row_line MATCHES "^[A-Za-z_][A-Za-z0-9_]* ${fn} (.+)$")
      add_one("${TEST_NAME}.${fn}:${CMAKE_MATCH_1}" "${fn}:${CMAKE_MATCH_1}")
      set(found 1)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${TEST_EXECUTABLE}: ${fn} has no data rows")
  endif()
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test functions")
endif()
file(WRITE "${CTEST_FILE}" "${out}")
