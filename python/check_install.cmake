# Installs the build tree into a scratch prefix and imports the installed package with the
# interpreter it was built for, from nothing but the prefix: the extension must find the installed
# libraries beside it and answer a query.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPYTHON=... -DPACKAGE_DIR=<relative to PREFIX> -DMESH=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file __init__.py _zorbel.pyi py.typed)
  if(NOT EXISTS ${PREFIX}/${PACKAGE_DIR}/zorbel/${file})
    message(FATAL_ERROR "${PACKAGE_DIR}/zorbel/${file} is not installed")
  endif()
endforeach()
set(ENV{PYTHONPATH} ${PREFIX}/${PACKAGE_DIR})
set(ENV{LD_LIBRARY_PATH} "")
execute_process(
  COMMAND ${PYTHON} -c "
import sys, zorbel
assert zorbel.__file__.startswith(sys.argv[1]), zorbel.__file__
mesh = zorbel.Mesh.load(sys.argv[2])
print(mesh.closest_points([[0, 0, 5]]).distance[0])
" ${PREFIX} ${MESH}
  WORKING_DIRECTORY ${PREFIX} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
if(failed OR NOT out STREQUAL "4.0\n")
  message(FATAL_ERROR "the installed package does not answer: ${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
