# Configures a scratch project whose targets link widget modules in every
# way CMake allows, and expects qv_widget_links (cmake/LayerLinks.cmake) to
# find each of them and nothing in the clean ones; then expects
# qv_check_core_links to stop the configuration of a layer library that
# links Qt6::Widgets. The Qt modules are stand-in targets. Run as
#   cmake -DSOURCE_DIR=<tree> -DWORK=<scratch folder> -P tests/layers/CoreLinks.cmake

cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK)
  if(NOT ${var})
    message(FATAL_ERROR "CoreLinks: pass -D${var}=...")
  endif()
endforeach()

# name | how the target `probe` is made | found: "yes" or "no"
set(cases
  "direct|add_library(probe INTERFACE)\ntarget_link_libraries(probe INTERFACE Qt6::Widgets)|yes"
  "private link of a static library|add_library(probe STATIC x.cpp)\ntarget_link_libraries(probe PRIVATE Qt6::PrintSupport)|yes"
  "through a module that needs widgets|add_library(probe INTERFACE)\ntarget_link_libraries(probe INTERFACE Qt6::Charts)|yes"
  "through a helper library|add_library(helper STATIC x.cpp)\ntarget_link_libraries(helper PUBLIC Qt6::Gui Qt6::Widgets)\nadd_library(probe STATIC x.cpp)\ntarget_link_libraries(probe PUBLIC helper)|yes"
  "versionless name|add_library(probe INTERFACE)\ntarget_link_libraries(probe INTERFACE Qt::Widgets)|yes"
  "alias of a helper|add_library(helper INTERFACE)\ntarget_link_libraries(helper INTERFACE Qt6::Charts)\nadd_library(qv::helper ALIAS helper)\nadd_library(probe INTERFACE)\ntarget_link_libraries(probe INTERFACE qv::helper)|yes"
  "in a generator expression|add_library(probe INTERFACE)\ntarget_link_libraries(probe INTERFACE $<$<CONFIG:Debug>:Qt6::Widgets>)|yes"
  "library file|add_library(probe INTERFACE)\ntarget_link_libraries(probe INTERFACE /usr/lib/libQt6Charts.so.6)|yes"
  "linker flag|add_library(probe INTERFACE)\ntarget_link_libraries(probe INTERFACE -lQt6PrintSupport)|yes"
  "include folder|add_library(probe STATIC x.cpp)\ntarget_include_directories(probe PRIVATE /usr/include/qt6/QtWidgets)|yes"
  "core modules only|add_library(helper INTERFACE)\ntarget_link_libraries(helper INTERFACE Qt6::Network)\nadd_library(probe STATIC x.cpp)\ntarget_link_libraries(probe PUBLIC Qt6::Gui helper)\ntarget_include_directories(probe PUBLIC /usr/include/qt6/QtGui)|no"
  "similar names|add_library(probe INTERFACE)\ntarget_link_libraries(probe INTERFACE Qt6::WidgetsTools QtWidgetsSupport)|no"
)

set(project "${WORK}/project")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${project}")
file(WRITE "${project}/x.cpp" "int x() { return 0; }\n")

set(top "cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES CXX)
include(${SOURCE_DIR}/cmake/LayerLinks.cmake)
foreach(module Core Gui Network Widgets PrintSupport Charts WidgetsTools)
  add_library(Qt6::\${module} INTERFACE IMPORTED GLOBAL)
  add_library(Qt::\${module} ALIAS Qt6::\${module})
endforeach()
target_link_libraries(Qt6::Gui INTERFACE Qt6::Core)
target_link_libraries(Qt6::Widgets INTERFACE Qt6::Gui)
target_link_libraries(Qt6::Charts INTERFACE Qt6::Widgets)
")
# Target names are global: each case's probe and helper get its number.
set(index 0)
foreach(entry ${cases})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 make)
  list(GET parts 2 expected)
  string(REPLACE "probe" "probe${index}" make "${make}")
  string(REPLACE "helper" "helper${index}" make "${make}")
  string(APPEND top "
${make}
qv_widget_links(found probe${index})
if(\"${expected}\" STREQUAL \"yes\" AND NOT found)
  message(WARNING \"WRONG ${name}: nothing found\")
elseif(\"${expected}\" STREQUAL \"no\" AND found)
  message(WARNING \"WRONG ${name}: found \${found}\")
endif()
")
  math(EXPR index "${index} + 1")
endforeach()
# Last, the check over the layer libraries: a layer linking a widget module
# stops the configuration.
string(APPEND top "
foreach(entry \${QV_LAYERS})
  string(REPLACE \"|\" \";\" parts \"\${entry}\")
  list(GET parts 0 lib)
  add_library(\${lib} INTERFACE)
endforeach()
add_library(quorvel_core INTERFACE)
target_link_libraries(quorvel_core INTERFACE quorvel_shell)
target_link_libraries(quorvel_views INTERFACE Qt6::Gui Qt6::Widgets)
qv_check_core_links()
message(WARNING \"WRONG the layer check let quorvel_views link Qt6::Widgets\")
")
file(WRITE "${project}/CMakeLists.txt" "${top}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${project} -B ${WORK}/build
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(failures "")
string(REGEX MATCHALL "WRONG [^\n]*" wrong "${output}")
list(APPEND failures ${wrong})
if(result EQUAL 0 OR NOT output MATCHES "quorvel_views: Qt6::Widgets")
  list(APPEND failures "the layer check did not stop quorvel_views linking Qt6::Widgets:\n${output}")
endif()
if(output MATCHES "quorvel_(common|params|comm|inverter|shell|core):")
  list(APPEND failures "the layer check blamed a clean layer:\n${output}")
endif()

file(REMOVE_RECURSE "${WORK}")
if(failures)
  list(LENGTH failures count)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${count} case(s) wrong:\n${text}")
endif()
list(LENGTH cases count)
message(STATUS "CoreLinks: ${count} cases as expected")
