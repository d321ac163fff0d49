# What `cmake --install` puts where (GNU layout under the prefix): the program
# and the data-access client in <bindir>, the getting-started wizard programs
# in <libexecdir>/quorvel/Wizards, the shared data (message texts, default
# configuration, definition files, menus, help, the demo) in
# <datadir>/quorvel and the desktop entry in <datadir>/applications. The
# installed program finds its data from its own folder (common/DataFolders).
if(TARGET quorvel)
  install(TARGETS quorvel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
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
