# Helpers shared by the project's CMakeLists files.

# Warnings for our own code.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Adds the calling folder's sources to quorvel_core and those of its ui/
# subfolder to the list of quorvel_gui, which src/CMakeLists.txt creates once
# every subsystem has been added.
function(qv_add_subsystem)
  file(GLOB core_src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  file(GLOB gui_src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/ui/*.ui")
  if(core_src)
    target_sources(quorvel_core PRIVATE ${core_src})
  endif()
  if(gui_src)
    set_property(GLOBAL APPEND PROPERTY QV_GUI_SOURCES ${gui_src})
  endif()
endfunction()
