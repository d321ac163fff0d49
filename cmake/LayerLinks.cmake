# The link half of the layer rules: no core library links a widget module
# (QV_WIDGET_MODULES, cmake/Layers.cmake) or takes one of their include
# folders, neither directly nor through any target it links.

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# Sets `out` to one line per target that links a widget module or includes
# from one of their folders, among the targets of the list and every target
# they link, imported ones too (Qt6::Charts brings Qt6::Widgets). A name in a
# generator expression ($<LINK_ONLY:...>, $<$<CONFIG:...>:...>) counts as
# linked.
function(qv_widget_links out)
  string(JOIN "|" modules ${QV_WIDGET_MODULES})
  # Qt6::Widgets, Qt::Widgets, libQt6Widgets.so, -lQt6Widgets, .../QtWidgets
  set(widget_item "(^|[^A-Za-z0-9_])Qt6?::(${modules})([^A-Za-z0-9_]|$)|Qt6(${modules})([^A-Za-z0-9_]|$)|/Qt(${modules})/?$")
  set(found "")
  set(queue ${ARGN})
  set(seen "")
  while(queue)
    list(POP_FRONT queue target)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    set(hits "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES
                     INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
      get_target_property(items ${target} ${property})
      if(NOT items)
        continue()
      endif()
      foreach(item ${items})
        if(item MATCHES "${widget_item}")
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
          list(APPEND hits "${item}")
        elseif(property MATCHES "LINK_LIBRARIES$")
          string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${item}")
          foreach(name ${names})
            if(TARGET ${name} AND NOT DEFINED linked_by_${name})
              set(linked_by_${name} ${target})
              list(APPEND queue ${name})
            endif()
          endforeach()
        endif()
      endforeach()
    endforeach()
    if(hits)
      list(REMOVE_DUPLICATES hits)
      string(JOIN ", " hits ${hits})
      if(DEFINED linked_by_${target} AND NOT target IN_LIST ARGN)
        list(APPEND found "${target}: ${hits} (linked by ${linked_by_${target}})")
      else()
        list(APPEND found "${target}: ${hits}")
      endif()
    endif()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a layer library of QV_LAYERS or quorvel_core
# links a widget module. Windows and widgets belong to quorvel_gui.
function(qv_check_core_links)
  set(core quorvel_core)
  foreach(entry ${QV_LAYERS})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    list(APPEND core ${lib})
  endforeach()
  qv_widget_links(found ${core})
  if(found)
    list(LENGTH found count)
    string(REPLACE ";" "\n  " text "${found}")
    string(JOIN ", " modules ${QV_WIDGET_MODULES})
    message(FATAL_ERROR "${count} core librar(ies) linking a widget module "
                        "(only quorvel_gui links ${modules}):\n  ${text}")
  endif()
endfunction()
