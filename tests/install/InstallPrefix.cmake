# Installs the build into the scratch prefix WORK and checks what landed
# where; then runs the installed program with -GETVERSION, which prints the
# version number and ends.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
foreach(file
    "${BINDIR}/quorvel"
    "${BINDIR}/quorvel-aload"
    "${BINDIR}/qv-dataclient"
    "${LIBEXECDIR}/Wizards/gskt52"
    "${DATADIR}/mltexts.tsv"
    "${DATADIR}/quorvel.ini"
    "${DATADIR}/Wizards.mnu"
    "${DATADIR}/Deutsch.lng"
    "${DATADIR}/Veltrona KT52_Demo.idf"
    "${DATADIR}/HelpDat/ParamHelpIndex.ini"
    "${DATADIR}/demo/Demo.qvp"
    "${APPDIR}/quorvel.desktop")
  if(NOT EXISTS "${WORK}/${file}")
    message(FATAL_ERROR "not installed: ${WORK}/${file}")
  endif()
endforeach()
execute_process(COMMAND "${WORK}/${BINDIR}/quorvel" -GETVERSION
                RESULT_VARIABLE result OUTPUT_VARIABLE version ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT version MATCHES "^[0-9]+\n$")
  message(FATAL_ERROR "installed quorvel -GETVERSION: exit ${result}, output \"${version}\" ${errors}")
endif()
file(REMOVE_RECURSE "${WORK}")
