# Fails when a file under src/ other than the settings store
# (common/Settings.h, common/Settings.cpp) names QSettings: every option,
# record and machine-wide value goes through the store, so that its key
# table, its layers and its change signal see every read and write. Run as
#   cmake -DSRC=<source tree>/src -P cmake/CheckSettingsUse.cmake

cmake_minimum_required(VERSION 3.25)
if(NOT SRC)
  message(FATAL_ERROR "CheckSettingsUse: pass -DSRC=<path to src>")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

set(store_files "common/Settings.h" "common/Settings.cpp")

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
set(violations "")
foreach(file ${files})
  if(file IN_LIST store_files)
    continue()
  endif()
  file(STRINGS "${SRC}/${file}" lines REGEX "(^|[^A-Za-z0-9_])QSettings([^A-Za-z0-9_]|$)")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND violations "${file}: ${line}")
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "QSettings outside the settings store (use TSettings, common/Settings.h):\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "CheckSettingsUse: ${count} files, QSettings only in the settings store")
