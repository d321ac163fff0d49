# Turns data/mltexts.tsv (id, name, default text) into the message-text ids and
# default table. Run with -DINPUT=<tsv> -DHEADER=<ids header> -DTABLE=<table include>.
# The texts are already written as C string contents, so they go into the
# literals as they are.

file(READ "${INPUT}" content)
# Keep list separators and brackets out of CMake's list handling.
string(REPLACE ";" "@QV_SEMI@" content "${content}")
string(REPLACE "[" "@QV_LB@" content "${content}")
string(REPLACE "]" "@QV_RB@" content "${content}")
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" content "${content}")

set(ids "")
set(names "")
set(texts "")
set(expected 0)
set(lineNo 0)
foreach(line IN LISTS content)
  math(EXPR lineNo "${lineNo} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)\t([A-Za-z_][A-Za-z0-9_]*)\t(.*)$")
    message(FATAL_ERROR "${INPUT}:${lineNo}: expected id, name and text separated by TABs")
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(text "${CMAKE_MATCH_3}")
  if(NOT id EQUAL expected)
    message(FATAL_ERROR "${INPUT}:${lineNo}: id ${id} where ${expected} was expected")
  endif()
  # A double quote must be escaped, and a backslash may only start \" \\ \n \r.
  string(REGEX REPLACE "\\\\[\"\\\\nr]" "" bare "${text}")
  if(bare MATCHES "[\"\\\\\t]")
    message(FATAL_ERROR "${INPUT}:${lineNo}: unescaped quote, TAB or unknown escape in the text")
  endif()
  string(REPLACE "@QV_SEMI@" ";" text "${text}")
  string(REPLACE "@QV_LB@" "[" text "${text}")
  string(REPLACE "@QV_RB@" "]" text "${text}")
  string(APPEND ids "    ${name} = ${id},\n")
  string(APPEND names "    \"${name}\",\n")
  string(APPEND texts "    u\"${text}\",\n")
  math(EXPR expected "${expected} + 1")
endforeach()

# Ids 0 to 479 are the message texts that language files name; new texts
# only ever follow them, so a shorter table is a damaged one.
if(expected LESS 480)
  message(FATAL_ERROR "${INPUT}: ${expected} message texts, at least 480 expected")
endif()

set(banner "// Generated from data/mltexts.tsv by cmake/GenerateMLTexts.cmake; do not edit.\n")
file(WRITE "${HEADER}" "${banner}#pragma once\n\n#include <QtGlobal>\n\n"
  "// Ids of the message texts; the names are also the keys of translated texts.\n"
  "enum TMLConst : quint16 {\n${ids}};\n\n"
  "inline constexpr int MLConstCount = ${expected};\n")
file(WRITE "${TABLE}" "${banner}\n"
  "constexpr const char* kMLConstNames[MLConstCount] = {\n${names}};\n\n"
  "constexpr const char16_t* kMLDefaultTexts[MLConstCount] = {\n${texts}};\n")
