# Build-time generation of the 1965 correction table from
# resources/kor65/kor65.txt. Included by CMakeLists.txt, this file adds the
# custom command; run with -P it is the generator itself.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_kor65_in ${PROJECT_SOURCE_DIR}/resources/kor65/kor65.txt)
  set(_kor65_out ${CMAKE_CURRENT_BINARY_DIR}/generated/Kor65Table.h)
  add_custom_command(
    OUTPUT ${_kor65_out}
    COMMAND ${CMAKE_COMMAND} -DKOR65_IN=${_kor65_in} -DKOR65_OUT=${_kor65_out}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${_kor65_in} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Generating Kor65Table.h"
    VERBATIM)
  target_sources(dorvik_engine PRIVATE ${_kor65_out})
  return()
endif()

# ---- generator ----
cmake_policy(VERSION 3.25)
set(_num "^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$")

function(_kor65_literal value out)
  if(NOT value MATCHES "${_num}")
    message(FATAL_ERROR "kor65: not a number: '${value}' (line ${_lineno})")
  endif()
  if(NOT value MATCHES "[.eE]")
    string(APPEND value ".0")
  endif()
  set(${out} "${value}L" PARENT_SCOPE)
endfunction()

# Closes the current branch: checks it is complete and appends its tables.
macro(_kor65_close)
  if(DEFINED _dir)
    if(NOT _i GREATER _deg)
      message(FATAL_ERROR "kor65: branch ${_dir} ${_zone} has ${_count} of its coefficients")
    endif()
    list(LENGTH _coef _off)
    string(APPEND _branches "  {${_dir}, ${_zone}, ${_deg}, ${_head}, kKor65Coef + ${_off}, kKor65Coef + ${_off} + ${_count}},\n")
    list(APPEND _coef ${_a} ${_b})
    unset(_dir)
  endif()
endmacro()

file(STRINGS ${KOR65_IN} _lines)
set(_coef)
set(_branches "")
set(_seen)
set(_lineno 0)
foreach(_line IN LISTS _lines)
  math(EXPR _lineno "${_lineno} + 1")
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "" OR _line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _f "${_line}")
  list(LENGTH _f _n)
  list(GET _f 0 _first)
  if(_first STREQUAL "branch")
    _kor65_close()
    if(NOT _n EQUAL 9)
      message(FATAL_ERROR "kor65: line ${_lineno}: a branch line needs 8 values")
    endif()
    list(GET _f 1 _dir)
    list(GET _f 2 _zone)
    list(GET _f 3 _deg)
    if(NOT _dir MATCHES "^[12]$" OR NOT _zone MATCHES "^[1-5]$" OR NOT _deg MATCHES "^[0-9]+$"
       OR _deg GREATER 24)
      message(FATAL_ERROR "kor65: line ${_lineno}: bad direction, zone or degree")
    endif()
    if("${_dir}/${_zone}" IN_LIST _seen)
      message(FATAL_ERROR "kor65: line ${_lineno}: branch ${_dir} ${_zone} given twice")
    endif()
    list(APPEND _seen "${_dir}/${_zone}")
    set(_head "")
    foreach(_k 4 5 6 7 8)
      list(GET _f ${_k} _v)
      _kor65_literal("${_v}" _lit)
      if(_head STREQUAL "")
        set(_head "${_lit}")
      else()
        string(APPEND _head ", ${_lit}")
      endif()
    endforeach()
    set(_a)
    set(_b)
    set(_i 0)
    set(_j 0)
    set(_count 0)
  else()
    if(NOT DEFINED _dir)
      message(FATAL_ERROR "kor65: line ${_lineno}: coefficient before any branch")
    endif()
    if(NOT _n EQUAL 4)
      message(FATAL_ERROR "kor65: line ${_lineno}: a coefficient line needs i j A B")
    endif()
    list(GET _f 0 _ci)
    list(GET _f 1 _cj)
    if(_i GREATER _deg OR NOT _ci STREQUAL "${_i}" OR NOT _cj STREQUAL "${_j}")
      message(FATAL_ERROR "kor65: line ${_lineno}: expected (${_i}, ${_j}), found (${_ci}, ${_cj})")
    endif()
    list(GET _f 2 _v)
    _kor65_literal("${_v}" _lit)
    list(APPEND _a "${_lit}")
    list(GET _f 3 _v)
    _kor65_literal("${_v}" _lit)
    list(APPEND _b "${_lit}")
    math(EXPR _count "${_count} + 1")
    math(EXPR _j "${_j} + 1")
    math(EXPR _rest "${_deg} - ${_i}")
    if(_j GREATER _rest)
      set(_j 0)
      math(EXPR _i "${_i} + 1")
    endif()
  endif()
endforeach()
_kor65_close()
list(LENGTH _seen _nb)
if(NOT _nb EQUAL 10)
  message(FATAL_ERROR "kor65: ${_nb} branches, 10 expected")
endif()

list(JOIN _coef ",\n  " _body)
file(WRITE ${KOR65_OUT}.tmp
"// Generated from resources/kor65/kor65.txt at build time; do not edit.
#pragma once
#include \"engine/Kor65.h\"

static const long double kKor65Coef[] = {
  ${_body}
};

static const TKor65Branch kKor65Branches[] = {
${_branches}};
")
file(RENAME ${KOR65_OUT}.tmp ${KOR65_OUT})
