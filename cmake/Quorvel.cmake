# Helpers shared by the project's CMakeLists files.

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LayerLinks.cmake)

# The include root of quorvel_gui, with a link <folder>/ui for each subsystem
# that has windows (qv_add_subsystem).
set(QV_GUI_INCLUDE_ROOT "${CMAKE_BINARY_DIR}/include-roots/gui")

# Qt's include folder, the one holding QtCore/, QtWidgets/..., in `out`.
function(qv_qt_headers out)
  get_target_property(dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir ${dirs})
    if(dir MATCHES "^(.*)/QtCore/?$")
      set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No QtCore folder among Qt6::Core's include folders: ${dirs}")
endfunction()

# Warnings for our own code.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Precompiled headers: the Qt and standard headers that most of our files
# include, parsed once per kind of target instead of once per file (parsing
# them is most of a file's compile time). `kind` is core (the layer
# libraries), gui (the windows), test or test_ui (the test programs and their
# support code). A target reuses the first target of its kind that precompiled
# them: the compile options of one kind are the same, which a precompiled
# header needs.
set(QV_PCH_CORE <QObject> <QString> <QStringList> <QList> <QHash> <QByteArray>
    <QVariant> <QPointer> <QFile> <QFileInfo> <QDir> <QDateTime> <QTimer>
    <QCoreApplication> <memory> <functional> <array> <vector> <algorithm>
    <optional> <utility>)
set(QV_PCH_WIDGETS <QWidget> <QDialog> <QLabel> <QPushButton> <QAction>
    <QVBoxLayout> <QHBoxLayout> <QMenu> <QComboBox> <QLineEdit> <QCheckBox>
    <QApplication>)
set(QV_PCH_gui ${QV_PCH_CORE} ${QV_PCH_WIDGETS} <QPainter>)
set(QV_PCH_test ${QV_PCH_CORE} <QTest> <QSignalSpy> <QTemporaryDir> <QProcess>)
set(QV_PCH_test_ui ${QV_PCH_test} ${QV_PCH_WIDGETS})
set(QV_PCH_core ${QV_PCH_CORE})
function(qv_precompile target kind)
  if(NOT QV_PCH)
    return()
  endif()
  get_property(host GLOBAL PROPERTY QV_PCH_HOST_${kind})
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    target_precompile_headers(${target} PRIVATE ${QV_PCH_${kind}})
    set_property(GLOBAL PROPERTY QV_PCH_HOST_${kind} ${target})
  endif()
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

# Makes `link` a symbolic link to `target`, unless it already is one.
function(qv_link target link)
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
    if(current STREQUAL target)
      return()
    endif()
    file(REMOVE "${link}")
  endif()
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
endfunction()

# The include root of a folder under src/ in `out`: a folder of the build
# tree holding <folder>/ with links to the folder's files and subfolders,
# all but ui/. A layer's library offers the roots of its folders to the
# layers above it, so that "<folder>/X.h" and <folder>/X.h find the headers
# of the layer's own and lower folders only, and no core code reaches a
# ui/ header. A link to a file that is gone is removed.
function(qv_include_root folder out)
  set(from "${CMAKE_SOURCE_DIR}/src/${folder}")
  set(root "${CMAKE_BINARY_DIR}/include-roots/${folder}")
  file(MAKE_DIRECTORY "${root}/${folder}")
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${from}" "${from}/*")
  list(REMOVE_ITEM entries ui CMakeLists.txt)
  file(GLOB links LIST_DIRECTORIES true RELATIVE "${root}/${folder}" "${root}/${folder}/*")
  foreach(link ${links})
    if(NOT link IN_LIST entries)
      file(REMOVE "${root}/${folder}/${link}")
    endif()
  endforeach()
  foreach(entry ${entries})
    qv_link("${from}/${entry}" "${root}/${folder}/${entry}")
  endforeach()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# Creates one library per layer of QV_LAYERS from the sources of its folders
# (src/<folder>/*.cpp, *.h; a new file dropped in a folder joins its layer),
# each linking the layer below it, and quorvel_core, an interface target that
# links them all. A layer without sources yet is an interface library. Each
# library includes from the roots of its own folders (qv_include_root) and,
# through its link, those of the layers below; no layer has src/ itself as
# a root.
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
      add_library(${lib} ${QV_LIBRARY_TYPE} ${sources})
      qv_warnings(${lib})
      # No per-library export macro (nothing uses it), so that the layers'
      # compile options are the same and share one precompiled header.
      set_target_properties(${lib} PROPERTIES DEFINE_SYMBOL "")
      qv_precompile(${lib} core)
      set(scope PUBLIC)
    else()
      add_library(${lib} INTERFACE)
      set(scope INTERFACE)
    endif()
    foreach(folder ${folders})
      qv_include_root(${folder} root)
      target_include_directories(${lib} ${scope} ${root})
    endforeach()
    if(below)
      target_link_libraries(${lib} ${scope} ${below})
    else()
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
  # Once every folder has added what it links, no core library may link a
  # widget module.
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL qv_check_core_links)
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
    # quorvel_gui's include root holds <folder>/ui only; the core headers
    # come from the layers' roots.
    get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    set(link "${QV_GUI_INCLUDE_ROOT}/${folder}/ui")
    file(MAKE_DIRECTORY "${QV_GUI_INCLUDE_ROOT}/${folder}")
    qv_link("${CMAKE_CURRENT_SOURCE_DIR}/ui" "${link}")
  endif()
endfunction()
