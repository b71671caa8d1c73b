# Precompiled headers (DORVIK_USE_PCH): the libraries share one of two,
# the standard headers below or those and Qt's widgets; each GoogleTest
# program precompiles its own, and the Qt Test programs share one. A
# shared one must be compiled with the same flags as its users.
set(DORVIK_PCH_STD <algorithm> <array> <cmath> <cstdint> <cstdio> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <sstream> <string> <string_view> <utility> <vector>)

# dorvik_shared_pch(TARGET HOLDER HEADERS... [LIBS ...]): TARGET uses the
# headers precompiled once by HOLDER, made here on first use.
function(dorvik_shared_pch target holder)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT DORVIK_USE_PCH)
    return()
  endif()
  if(NOT TARGET ${holder})
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${holder}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// ${holder}\n")
    endif()
    add_library(${holder} OBJECT ${stub})
    target_link_libraries(${holder} PRIVATE ${ARG_LIBS})
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_precompile_headers(${holder} PRIVATE ${ARG_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# dorvik_library(NAME DIR [MORE DIRS...] [QT] [DEPS ...])
# A static library of every .cpp directly in DIR and in each folder of
# MORE (a module in folders by concern). New files are picked up on the
# next build without editing any CMake file.
function(dorvik_library name dir)
  cmake_parse_arguments(ARG "QT" "" "DEPS;MORE" ${ARGN})
  set(srcs "")
  foreach(d ${dir} ${ARG_MORE})
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h ${d}/*.ui ${d}/*.qrc)
    list(APPEND srcs ${found})
  endforeach()
  # A module still without sources builds as an empty library.
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_module.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// ${name}\n")
  endif()
  add_library(${name} STATIC ${srcs} ${stub})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_QT)
    target_link_libraries(${name} PUBLIC Qt6::Widgets)
    dorvik_shared_pch(${name} dorvik_pch_qt HEADERS ${DORVIK_PCH_STD} <QtWidgets> LIBS Qt6::Widgets)
    # Forms live in resources/forms; uic runs on the ones listed as sources.
    file(GLOB forms CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/forms/*.ui)
    target_sources(${name} PRIVATE ${forms})
    set_property(TARGET ${name} PROPERTY AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/resources/forms)
  else()
    dorvik_shared_pch(${name} dorvik_pch_std HEADERS ${DORVIK_PCH_STD})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# dorvik_gtest(NAME DIR DEPS ...): one GoogleTest executable of every
# *_test.cpp in DIR, each case a CTest test.
function(dorvik_gtest name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_fixture.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE DORVIK_TEST_DATA="${dir}/data" DORVIK_BIN_DIR="${DORVIK_BIN_DIR}")
  if(DORVIK_USE_PCH)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> ${DORVIK_PCH_STD})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${DORVIK_TEST_TIMEOUT})
endfunction()

# dorvik_qtests(DIR DEPS ... [SPLIT names...] [ROWS program.function...]):
# one Qt Test executable per tst_*.cpp in DIR, a CTest test each; a program
# named in SPLIT (one that runs long) becomes one CTest test per test
# function, listed by the program itself after each build, and a function
# named in ROWS (one whose rows each wait long) one CTest test per row.
function(dorvik_qtests dir)
  cmake_parse_arguments(ARG "" "" "DEPS;SPLIT;ROWS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/tst_*.cpp)
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    add_executable(${base} ${src})
    target_link_libraries(${base} PRIVATE ${ARG_DEPS} Qt6::Test Qt6::Widgets)
    dorvik_shared_pch(${base} dorvik_pch_qtest HEADERS ${DORVIK_PCH_STD} <QtWidgets> <QtTest>
      LIBS Qt6::Test Qt6::Widgets)
    target_compile_definitions(${base} PRIVATE DORVIK_TEST_DATA="${dir}/data" DORVIK_BIN_DIR="${DORVIK_BIN_DIR}")
    if(base IN_LIST ARG_SPLIT)
      set(rows)
      foreach(row ${ARG_ROWS})
        if(row MATCHES "^${base}\\.(.+)$")
          list(APPEND rows ${CMAKE_MATCH_1})
        endif()
      endforeach()
      dorvik_qtest_functions(${base} "${rows}")
    else()
      add_test(NAME ${base} COMMAND ${base})
      set_tests_properties(${base} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT ${DORVIK_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()

# One CTest test per test function of a Qt Test program, one per row for
# the functions in ROWS.
function(dorvik_qtest_functions name rows)
  string(REPLACE ";" "," rows "${rows}")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_functions.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS ${list_file}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D TEST_NAME=${name}
      -D CTEST_FILE=${list_file} -D TEST_TIMEOUT=${DORVIK_TEST_TIMEOUT} -D ROW_FUNCTIONS=${rows} -P ${PROJECT_SOURCE_DIR}/cmake/QtTestDiscovery.cmake
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [==[${list_file}]==])\n  include([==[${list_file}]==])\n"
    "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
