# Copies src/ to a scratch folder and adds, one at a time, a file with one
# include in it: the layer check (cmake/CheckLayers.cmake) must refuse every
# upward form and pass the allowed ones, and where the form goes through an
# include root, the compiler, given the include folders of the file's layer,
# must not find the header either. The unmodified copy must pass. Run as
#   cmake -DSOURCE_DIR=<tree> -DWORK=<scratch folder> -DQT_HEADERS=<dir>
#         -DCXX=<compiler> -DINCLUDES_<folder>=<dir|dir|...>
#         -P tests/layers/UpwardIncludes.cmake
# INCLUDES_<folder> are the include folders of the library that builds the
# folder's files, for the folders that the compile cases use.

cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK QT_HEADERS CXX)
  if(NOT ${var})
    message(FATAL_ERROR "UpwardIncludes: pass -D${var}=...")
  endif()
endforeach()

# name | file added under src/ | its include line | compile: "refused" when
# the include roots must stop it, "found" when they must let it through,
# "-" when the compiler is not asked | check: "refused" or "passed"
set(cases
  "folder quoted|comm/Probe.cpp|#include \"inverter/Inverter.h\"|refused|refused"
  "folder in brackets|comm/Probe.cpp|#include <inverter/Inverter.h>|refused|refused"
  "spaced directive|comm/Probe.cpp|  #  include<inverter/Inverter.h>|refused|refused"
  "dot-dot quoted|comm/Probe.cpp|#include \"../inverter/Inverter.h\"|-|refused"
  "dot-dot from a header|comm/Probe.h|#include \"../inverter/Inverter.h\"|-|refused"
  "dot-dot through src|comm/Probe.cpp|#include \"../../src/inverter/Inverter.h\"|-|refused"
  "dot-dot in brackets|comm/Probe.cpp|#include <../inverter/Inverter.h>|-|refused"
  "dot-dot out of src|comm/Probe.cpp|#include \"../../cmake/Layers.cmake\"|-|refused"
  "bare name quoted|comm/Probe.cpp|#include \"Inverter.h\"|refused|refused"
  "bare name in brackets|comm/Probe.cpp|#include <Inverter.h>|refused|refused"
  "own ui from core|common/Probe.cpp|#include \"common/ui/FlexiGroupBox.h\"|refused|refused"
  "own ui beside core|common/Probe.cpp|#include \"ui/FlexiGroupBox.h\"|-|refused"
  "higher ui from ui|views/ui/Probe.cpp|#include \"shell/ui/frmMain.h\"|-|refused"
  "widgets module folder|comm/Probe.cpp|#include <QtWidgets/QWidget>|-|refused"
  "widgets class header|comm/Probe.cpp|#include <QWidget>|refused|refused"
  "widgets lower-case header|comm/Probe.cpp|#include <qwidget.h>|refused|refused"
  "print support quoted|comm/Probe.cpp|#include \"QPrinter\"|-|refused"
  "charts module header|comm/Probe.cpp|#include <QtCharts>|-|refused"
  "charts class header|comm/Probe.cpp|#include <QChartView>|-|refused"
  "lower layer|comm/Probe.cpp|#include \"drivemodel/InvParam.h\"|found|passed"
  "lower layer in brackets|comm/Probe.cpp|#include <common/Common.h>|found|passed"
  "own folder bare|comm/Probe.cpp|#include \"ComPort.h\"|found|passed"
  "gui module header|comm/Probe.cpp|#include <QAction>|found|passed"
  "higher core from ui|views/ui/Probe.cpp|#include \"shell/CommandLine.h\"|-|passed"
  "lower ui from ui|shell/ui/Probe.cpp|#include \"views/ui/ParamGrid.h\"|-|passed"
  "widgets in ui|views/ui/Probe.cpp|#include <QWidget>|-|passed"
  "everything from app|app/Probe.cpp|#include \"shell/ui/frmMain.h\"|-|passed"
)

set(copy "${WORK}/src")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SOURCE_DIR}/src" DESTINATION "${WORK}")

# The headers the cases name must be there, or a case would pass for the
# wrong reason.
foreach(header inverter/Inverter.h common/ui/FlexiGroupBox.h shell/ui/frmMain.h
               drivemodel/InvParam.h common/Common.h comm/ComPort.h shell/CommandLine.h
               views/ui/ParamGrid.h)
  if(NOT EXISTS "${copy}/${header}")
    message(FATAL_ERROR "UpwardIncludes: src/${header} is gone; name another header in the cases")
  endif()
endforeach()

function(run_check out_result out_output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSRC=${copy} -DQT_HEADERS=${QT_HEADERS}
            -P ${SOURCE_DIR}/cmake/CheckLayers.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")
run_check(result output)
if(NOT result EQUAL 0)
  list(APPEND failures "the unmodified copy fails the check:\n${output}")
endif()

foreach(entry ${cases})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 line)
  list(GET parts 3 compile)
  list(GET parts 4 check)
  file(WRITE "${copy}/${file}" "${line}\n")

  run_check(result output)
  if(check STREQUAL "refused")
    if(result EQUAL 0)
      list(APPEND failures "${name}: the check passes ${file} with ${line}")
    elseif(NOT output MATCHES "${file}:")
      list(APPEND failures "${name}: the check fails, but not on ${file}:\n${output}")
    endif()
  elseif(NOT result EQUAL 0)
    list(APPEND failures "${name}: the check refuses ${file} with ${line}:\n${output}")
  endif()

  if(NOT compile STREQUAL "-")
    string(REGEX MATCH "^[^/]+" folder "${file}")
    if(NOT DEFINED INCLUDES_${folder})
      message(FATAL_ERROR "UpwardIncludes: pass -DINCLUDES_${folder}=...")
    endif()
    string(REPLACE "|" ";" dirs "${INCLUDES_${folder}}")
    list(TRANSFORM dirs PREPEND "-I")
    string(REGEX REPLACE "^.*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    execute_process(
      COMMAND ${CXX} -std=c++20 -E -o /dev/null ${dirs} "${copy}/${file}"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(compile STREQUAL "refused")
      if(result EQUAL 0)
        list(APPEND failures "${name}: the compiler finds ${header} from ${file}")
      # gcc: "<header>: No such file or directory"; clang: "'<header>' file not found".
      elseif(NOT output MATCHES "${header}: No such file" AND NOT output MATCHES "'${header}' file not found")
        list(APPEND failures "${name}: the compiler fails on something else than ${header}:\n${output}")
      endif()
    elseif(NOT result EQUAL 0)
      list(APPEND failures "${name}: the compiler does not find ${header} from ${file}:\n${output}")
    endif()
  endif()

  file(REMOVE "${copy}/${file}")
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(failures)
  list(LENGTH failures count)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${count} case(s) wrong:\n${text}")
endif()
list(LENGTH cases count)
message(STATUS "UpwardIncludes: ${count} cases as expected")
