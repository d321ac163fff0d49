# What `cmake --install` puts where (GNU layout under the prefix): the program,
# its update helper and the data-access client in <bindir>, the getting-started wizard programs
# in <libexecdir>/quorvel/Wizards, the shared data (message texts, default
# configuration, definition files, menus, help, the demo) in
# <datadir>/quorvel and the desktop entry in <datadir>/applications. The
# installed program finds its data from its own folder (common/DataFolders).
# A build with tests has the core and the windows as shared libraries: they
# go to <libdir>/quorvel, and every installed program finds them there.
if(QV_LIBRARY_TYPE STREQUAL "SHARED")
  set(qv_libs quorvel_gui quorvel_pointgraph)
  foreach(entry ${QV_LAYERS})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND qv_libs ${lib})
    endif()
  endforeach()
  set(qv_lib_dir "${CMAKE_INSTALL_LIBDIR}/quorvel")
  # The libraries find each other beside themselves (a program's run path
  # does not reach the libraries its libraries need).
  set_target_properties(${qv_libs} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${qv_libs} LIBRARY DESTINATION "${qv_lib_dir}")
  foreach(pair "quorvel|${CMAKE_INSTALL_BINDIR}" "quorvel-aload|${CMAKE_INSTALL_BINDIR}"
               "qv-dataclient|${CMAKE_INSTALL_BINDIR}"
               "gskt52_2|${QV_INSTALL_LIBEXEC_DIR}/Wizards" "gskt52|${QV_INSTALL_LIBEXEC_DIR}/Wizards"
               "gs63|${QV_INSTALL_LIBEXEC_DIR}/Wizards")
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 exe)
    list(GET parts 1 dir)
    if(TARGET ${exe})
      file(RELATIVE_PATH rel "/${dir}" "/${qv_lib_dir}")
      set_target_properties(${exe} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
    endif()
  endforeach()
endif()
if(TARGET quorvel)
  # The update helper lies beside the program, which starts it from there.
  install(TARGETS quorvel quorvel-aload RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${CMAKE_SOURCE_DIR}/src/app/quorvel.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
endif()
if(TARGET qv-dataclient)
  install(TARGETS qv-dataclient RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
foreach(wizard gskt52_2 gskt52 gs63)
  if(TARGET ${wizard})
    install(TARGETS ${wizard} RUNTIME DESTINATION "${QV_INSTALL_LIBEXEC_DIR}/Wizards")
  endif()
endforeach()
install(DIRECTORY "${QV_SOURCE_DATA_DIR}/" DESTINATION "${QV_INSTALL_DATA_DIR}")
