# Fails when a file under src/ includes a header of a higher layer than its
# own (cmake/Layers.cmake), when code outside a ui/ folder includes one of a
# ui/ folder, or when code outside ui/ and the top folders includes a header
# of a widget module (QV_WIDGET_MODULES). Run as
#   cmake -DSRC=<source tree>/src -DQT_HEADERS=<Qt's include folder>
#         -P cmake/CheckLayers.cmake
# QT_HEADERS is the folder that holds QtCore/, QtWidgets/...; every header of
# a widget module that no other Qt module also ships is refused by name
# (<QWidget>, <qwidget.h>), besides the <QtWidgets/...> forms.
#
# A ui/ folder may include every core folder and the ui/ folders of its own
# layer and those below it; the top folders (QV_LAYER_TOP_FOLDERS) include
# everything.
#
# Every include form is resolved the way the compiler would find it:
#   "X.h", "ui/X.h"          beside the including file when it is there;
#   "../x/X.h"               against the including file's folder, so that
#                            "../inverter/X.h" and "../../src/inverter/X.h"
#                            count as inverter/X.h (leaving src/ is refused);
#   "inverter/X.h", <inverter/X.h>
#                            the folder named first;
#   "X.h", <X.h> found nowhere else
#                            the folders that hold a file of that name; it is
#                            refused when all of them are above the includer.
# <..> with ".." is refused outright: from an include root it could only
# reach another layer's root.
# The build gives each layer an include root with only its own and lower
# folders, so most of these fail to compile as well; the ".." forms compile
# whatever the roots are, and only this check sees them.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
if(NOT SRC)
  message(FATAL_ERROR "CheckLayers: pass -DSRC=<path to src>")
endif()
if(NOT QT_HEADERS OR NOT IS_DIRECTORY "${QT_HEADERS}/QtCore")
  message(FATAL_ERROR "CheckLayers: pass -DQT_HEADERS=<folder holding QtCore/, QtWidgets/...>")
endif()
cmake_path(SET SRC NORMALIZE "${SRC}")
string(REGEX REPLACE "/+$" "" SRC "${SRC}")
set(src_dir "${SRC}/")

# rank_<folder>: position of the folder's layer, bottom first.
set(rank 0)
foreach(entry ${QV_LAYERS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 1 folders)
  string(REPLACE " " ";" folders "${folders}")
  foreach(folder ${folders})
    set(rank_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
foreach(folder ${QV_LAYER_TOP_FOLDERS})
  set(rank_${folder} ${rank})
endforeach()

# widget_<name>: the module of a header that only a widget module ships.
set(widget_modules "")
foreach(module ${QV_WIDGET_MODULES})
  list(APPEND widget_modules Qt${module})
  file(GLOB names RELATIVE "${QT_HEADERS}/Qt${module}" "${QT_HEADERS}/Qt${module}/*")
  if(NOT names)
    message(FATAL_ERROR "CheckLayers: no headers in ${QT_HEADERS}/Qt${module}")
  endif()
  foreach(name ${names})
    set(widget_${name} Qt${module})
  endforeach()
endforeach()
file(GLOB other_modules RELATIVE "${QT_HEADERS}" "${QT_HEADERS}/Qt*")
list(REMOVE_ITEM other_modules ${widget_modules})
foreach(module ${other_modules})
  file(GLOB names RELATIVE "${QT_HEADERS}/${module}" "${QT_HEADERS}/${module}/*")
  foreach(name ${names})
    unset(widget_${name}) # e.g. qaction.h, which QtWidgets forwards to QtGui
  endforeach()
endforeach()

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.hpp" "${SRC}/*.cpp" "${SRC}/*.inc")
# where_<path inside a folder>: the folders holding a file of that path.
foreach(file ${files})
  if(file MATCHES "^([^/]+)/(.+)$")
    list(APPEND "where_${CMAKE_MATCH_2}" ${CMAKE_MATCH_1})
  endif()
endforeach()

# Sets `out` to why `file` (relative to src/) may not include `target`
# (relative to src/), or to "" when it may.
function(qv_include_rule file target out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  string(REGEX MATCH "^[^/]+" target_folder "${target}")
  if(folder IN_LIST QV_LAYER_TOP_FOLDERS)
    return()
  endif()
  if(NOT DEFINED rank_${target_folder})
    if(target MATCHES "/")
      set(${out} "includes ${target}, which is in no layer" PARENT_SCOPE)
    endif()
    return()
  endif()
  set(in_ui FALSE)
  if(file MATCHES "^[^/]+/ui/")
    set(in_ui TRUE)
  endif()
  set(target_ui FALSE)
  if(target MATCHES "^[^/]+/ui/")
    set(target_ui TRUE)
  endif()
  if(target_ui AND NOT in_ui)
    set(${out} "includes the widget header ${target}" PARENT_SCOPE)
  elseif(in_ui AND NOT target_ui)
    # widgets may use every core layer
  elseif(rank_${target_folder} GREATER rank_${folder})
    set(${out} "includes ${target} of a higher layer" PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT DEFINED rank_${folder})
    list(APPEND violations "${file}: folder '${folder}' is in no layer (cmake/Layers.cmake)")
    continue()
  endif()
  set(core TRUE)
  if(file MATCHES "^[^/]+/ui/" OR folder IN_LIST QV_LAYER_TOP_FOLDERS)
    set(core FALSE)
  endif()
  get_filename_component(file_dir "${file}" DIRECTORY)
  file(STRINGS "${SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(form "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    if(form STREQUAL "<")
      set(shown "<${header}>")
    else()
      set(shown "\"${header}\"")
    endif()

    if(core)
      string(REGEX MATCH "^[^/]+" first "${header}")
      if(first IN_LIST widget_modules AND header MATCHES "/")
        list(APPEND violations "${file}: includes ${shown} of ${first} outside a ui/ folder")
        continue()
      elseif(DEFINED widget_${header})
        list(APPEND violations "${file}: includes ${shown} of ${widget_${header}} outside a ui/ folder")
        continue()
      endif()
    endif()

    # The header's path relative to src/, or the folders that may hold it.
    set(target "")
    set(candidates "")
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      if(form STREQUAL "<")
        list(APPEND violations "${file}: includes ${shown}, a path with '..' from an include root")
        continue()
      endif()
      cmake_path(SET resolved NORMALIZE "${SRC}/${file_dir}/${header}")
      string(FIND "${resolved}" "${src_dir}" at)
      if(NOT at EQUAL 0)
        list(APPEND violations "${file}: includes ${shown}, which leaves src/")
        continue()
      endif()
      string(LENGTH "${src_dir}" skip)
      string(SUBSTRING "${resolved}" ${skip} -1 target)
    elseif(form STREQUAL "\"" AND EXISTS "${SRC}/${file_dir}/${header}")
      cmake_path(SET target NORMALIZE "${file_dir}/${header}")
    else()
      string(REGEX MATCH "^[^/]+" first "${header}")
      if(header MATCHES "/" AND DEFINED rank_${first})
        set(target "${header}")
      elseif(DEFINED "where_${header}")
        set(candidates ${where_${header}})
      else()
        continue() # not a header of ours (Qt, the system, generated files)
      endif()
    endif()

    if(target)
      qv_include_rule("${file}" "${target}" why)
      if(why)
        list(APPEND violations "${file}: ${why} (${shown})")
      endif()
    else()
      # A bare name found in other folders: the compiler reaches it only
      # through an include root, so it is one of theirs. Refused when every
      # folder that holds it is out of reach.
      set(why "")
      foreach(candidate ${candidates})
        qv_include_rule("${file}" "${candidate}/${header}" why)
        if(NOT why)
          break()
        endif()
      endforeach()
      if(why)
        list(APPEND violations "${file}: ${why} (${shown})")
      endif()
    endif()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " text "${violations}")
  message(FATAL_ERROR "${count} include(s) across the layers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "Layers: ${count} files, no include crosses a layer upwards")
