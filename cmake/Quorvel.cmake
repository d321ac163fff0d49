# Helpers shared by the project's CMakeLists files.

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# Warnings for our own code.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The library of the layer a folder under src/ belongs to, in `out`.
function(qv_layer_library folder out)
  set(lib "")
  foreach(entry ${QV_LAYERS})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 folders)
    string(REPLACE " " ";" folders "${folders}")
    if(folder IN_LIST folders)
      set(lib ${name})
    endif()
  endforeach()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

# Creates one library per layer of QV_LAYERS from the sources of its folders
# (src/<folder>/*.cpp, *.h; a new file dropped in a folder joins its layer),
# each linking the layer below it, and quorvel_core, an interface target that
# links them all. A layer without sources yet is an interface library.
function(qv_add_layers)
  set(below "")
  foreach(entry ${QV_LAYERS})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    list(GET parts 1 folders)
    string(REPLACE " " ";" folders "${folders}")
    set(sources "")
    foreach(folder ${folders})
      file(GLOB folder_src CONFIGURE_DEPENDS
           "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h")
      list(APPEND sources ${folder_src})
    endforeach()
    if(sources)
      add_library(${lib} STATIC ${sources})
      qv_warnings(${lib})
      set(scope PUBLIC)
    else()
      add_library(${lib} INTERFACE)
      set(scope INTERFACE)
    endif()
    if(below)
      target_link_libraries(${lib} ${scope} ${below})
    else()
      target_include_directories(${lib} ${scope} ${CMAKE_CURRENT_SOURCE_DIR})
      target_link_libraries(${lib} ${scope} Qt6::Core Qt6::Gui Qt6::Network Qt6::DBus
                            PkgConfig::UDEV)
    endif()
    set(below ${lib})
  endforeach()
  add_library(quorvel_core INTERFACE)
  target_link_libraries(quorvel_core INTERFACE ${below})
  # The source tree's data folder is a path in the compile command: only the
  # shell, which finds the shipped data, gets it, so that the objects of the
  # other layers are the same in every clone of the tree and the compiler
  # cache shares them.
  target_compile_definitions(quorvel_shell PRIVATE QV_SOURCE_DATA_DIR="${QV_SOURCE_DATA_DIR}")
endfunction()

# The source tree's data folder as the macro QV_SOURCE_DATA_DIR, for the
# given sources only: a path in every compile command would make the objects
# of two clones of the tree differ, and the compiler cache could not share them.
function(qv_source_data_dir)
  set_source_files_properties(${ARGN} DIRECTORY "${CMAKE_SOURCE_DIR}/src"
    PROPERTIES COMPILE_DEFINITIONS QV_SOURCE_DATA_DIR="${QV_SOURCE_DATA_DIR}")
endfunction()

# Adds the sources of the calling folder's ui/ subfolder to the list of
# quorvel_gui, which src/CMakeLists.txt creates once every subsystem has been
# added. The folder's own sources join its layer's library (qv_add_layers).
function(qv_add_subsystem)
  file(GLOB gui_src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/ui/*.ui")
  if(gui_src)
    set_property(GLOBAL APPEND PROPERTY QV_GUI_SOURCES ${gui_src})
  endif()
endfunction()
