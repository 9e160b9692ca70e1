# Installs the build tree into a scratch prefix, then configures, builds and runs a small host
# project that finds the library with find_package(ObjectsZorbelBL).
# Run with: cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<consumer source> -DWORK_DIR=<scratch> -P check_install.cmake
# The consumer is built with the compiler and flags of the build tree (CONSUMER_CXX,
# CONSUMER_CXX_FLAGS, CONSUMER_LINKER_FLAGS), so that sanitizer builds check themselves too, and
# finds dependencies in CONSUMER_PREFIX_PATH after the scratch prefix.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}\n${out}\n${err}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(search "${prefix}")
if(CONSUMER_PREFIX_PATH)
  list(APPEND search ${CONSUMER_PREFIX_PATH})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/consumer "-DCMAKE_PREFIX_PATH=${search}" -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_CXX_COMPILER=${CONSUMER_CXX}" "-DCMAKE_CXX_FLAGS=${CONSUMER_CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
message(STATUS "installed package found, linked and ran")
