# Renders the reference from the docs target's Doxyfile into a scratch folder and fails on any
# Doxygen warning (an undocumented public name, a broken command), listing them.
# Run with: cmake -DDOXYGEN=<doxygen> -DDOXYFILE=<Doxyfile.docs> -DWORK_DIR=<scratch> -P check_reference.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(READ ${DOXYFILE} config)
# Later settings override earlier ones.
file(WRITE ${WORK_DIR}/Doxyfile "${config}\nOUTPUT_DIRECTORY = ${WORK_DIR}\nWARN_LOGFILE = ${WORK_DIR}/warnings.log\n")
execute_process(COMMAND ${DOXYGEN} ${WORK_DIR}/Doxyfile RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "doxygen failed (${rc}):\n${out}\n${err}")
endif()
file(READ ${WORK_DIR}/warnings.log warnings)
if(NOT warnings STREQUAL "")
  message(FATAL_ERROR "Doxygen warnings in the installed headers:\n${warnings}")
endif()
message(STATUS "reference rendered without warnings")
