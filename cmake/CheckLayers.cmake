# Fails when a file under src/ includes a header of a higher layer than its
# own (cmake/Layers.cmake), or when code outside a ui/ folder includes one of
# a ui/ folder. Run as
#   cmake -DSRC=<source tree>/src -P cmake/CheckLayers.cmake
# A ui/ folder may include every core folder and the ui/ folders of its own
# layer and those below it.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
if(NOT SRC)
  message(FATAL_ERROR "CheckLayers: pass -DSRC=<path to src>")
endif()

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

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
set(violations "")
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT DEFINED rank_${folder})
    list(APPEND violations "${file}: folder '${folder}' is in no layer (cmake/Layers.cmake)")
    continue()
  endif()
  set(in_ui FALSE)
  if(file MATCHES "^[^/]+/ui/")
    set(in_ui TRUE)
  endif()
  file(STRINGS "${SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(NOT DEFINED rank_${target})
      continue() # not a folder of ours
    endif()
    set(target_ui FALSE)
    if(header MATCHES "^[^/]+/ui/")
      set(target_ui TRUE)
    endif()
    if(target_ui AND NOT in_ui AND NOT folder IN_LIST QV_LAYER_TOP_FOLDERS)
      list(APPEND violations "${file}: includes the widget header ${header}")
    elseif(in_ui AND NOT target_ui)
      # widgets may use every core layer
    elseif(rank_${target} GREATER rank_${folder})
      list(APPEND violations "${file}: includes ${header} of a higher layer")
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
