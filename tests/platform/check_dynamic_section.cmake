# Fails unless the shared library LIBRARY is named SONAME in its dynamic section and is marked to stay
# loaded once loaded (DF_1_NODELETE, from -z nodelete), so that dlclose never unmaps code that the
# meshes it served still point into.
# Run with: cmake -DOBJDUMP=<objdump> -DLIBRARY=<path> -DSONAME=<expected soname> -P check_dynamic_section.cmake
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
if(NOT listing MATCHES "\n +SONAME +([^\n]+)\n")
  message(FATAL_ERROR "${LIBRARY} has no SONAME")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  message(FATAL_ERROR "${LIBRARY} is named ${CMAKE_MATCH_1}, expected ${SONAME}")
endif()
# DF_1_NODELETE is bit 0x8 of FLAGS_1.
if(NOT listing MATCHES "\n +FLAGS_1 +0x([0-9a-fA-F]+)\n")
  message(FATAL_ERROR "${LIBRARY} has no FLAGS_1 entry: it was not linked with -z nodelete")
endif()
math(EXPR nodelete "0x${CMAKE_MATCH_1} & 0x8")
if(nodelete EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} is not marked NODELETE (FLAGS_1 0x${CMAKE_MATCH_1})")
endif()
message(STATUS "${LIBRARY} is ${SONAME} and stays loaded once loaded")
