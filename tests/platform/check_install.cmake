# Installs the build tree into a scratch prefix and uses it as a host project would.
# Run with: cmake -DBUILD_DIR=<build> -DEXAMPLE_DIR=<examples/host_example> -DEXPECTED=<output file>
#                 -DWORK_DIR=<scratch> [-DCONSUMER_PREFIX_PATH=<dirs>] [-DCONSUMER_LINKER_FLAGS=<flags>]
#                 -P check_install.cmake
#
# 1. Every header installed includes only installed headers.
# 2. The example host project (its own CMakeLists.txt: find_package and target_link_libraries,
#    no standard set) is configured with the system's default compiler and flags, built, run,
#    and its output compared with EXPECTED.
# 3. The same project with -std=c++17 in its flags still builds and runs: the package's C++20
#    compile feature comes after the host's own flags on every compile line.
# 4. Each installed header compiles on its own against the installed package.
# The dependencies are found in CONSUMER_PREFIX_PATH after the scratch prefix. An instrumented
# library needs its sanitizer runtime in the program: CONSUMER_LINKER_FLAGS carries the build's
# -fsanitize options for that, and nothing else of the build's flags reaches the consumer.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# 1. Quoted includes of installed headers name installed files.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*.h)
if(NOT headers)
  message(FATAL_ERROR "no headers installed under ${prefix}/include")
endif()
foreach(header IN LISTS headers)
  file(STRINGS ${prefix}/include/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT EXISTS ${prefix}/include/${included})
      message(FATAL_ERROR "installed header ${header} includes ${included}, which is not installed")
    endif()
  endforeach()
endforeach()

set(search "${prefix}")
if(CONSUMER_PREFIX_PATH)
  list(APPEND search ${CONSUMER_PREFIX_PATH})
endif()
# The search path is a list, which a command line would split: it goes in through an initial cache.
# A sanitizer build's dependencies are found there first (the ThreadSanitizer build's instrumented
# oneTBB: the example host links and loads it, not the system's, like the library it uses).
set(consumer_cache ${WORK_DIR}/consumer-cache.cmake)
file(WRITE ${consumer_cache} "set(CMAKE_PREFIX_PATH \"${search}\" CACHE PATH \"\")\n"
                             "set(CMAKE_EXE_LINKER_FLAGS \"${CONSUMER_LINKER_FLAGS}\" CACHE STRING \"\")\n")
set(configure_args -C ${consumer_cache} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
file(READ ${EXPECTED} expected)

# 2 and 3. The example host, as shipped and with an older standard in the host's flags.
foreach(variant IN ITEMS default cxx17)
  set(dir ${WORK_DIR}/host_example_${variant})
  set(flags "")
  if(variant STREQUAL "cxx17")
    set(flags -std=c++17)
  endif()
  run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${dir} ${configure_args} "-DCMAKE_CXX_FLAGS=${flags}")
  run(${CMAKE_COMMAND} --build ${dir})
  file(READ ${dir}/compile_commands.json commands)
  if(NOT commands MATCHES "-std=(gnu|c)\\+\\+(20|2a)")
    message(FATAL_ERROR "the ${variant} host example was not compiled as C++20:\n${commands}")
  endif()
  if(variant STREQUAL "cxx17" AND NOT commands MATCHES "-std=c\\+\\+17 [^\n]*-std=(gnu|c)\\+\\+(20|2a)")
    message(FATAL_ERROR "the package's C++20 does not follow the host's -std=c++17:\n${commands}")
  endif()
  run(${dir}/host_example)
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "the ${variant} host example printed\n${run_output}\ninstead of\n${expected}")
  endif()
endforeach()

# 4. One translation unit per installed header, including nothing else.
set(dir ${WORK_DIR}/headers)
set(sources "")
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${dir}/src/${name}.cpp "#include \"${header}\"\n")
  list(APPEND sources ${name}.cpp)
endforeach()
list(JOIN sources " " sources)
file(WRITE ${dir}/src/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(InstalledHeaders LANGUAGES CXX)\n"
     "find_package(ObjectsZorbelBL REQUIRED)\nadd_library(installed_headers OBJECT ${sources})\n"
     "target_link_libraries(installed_headers PRIVATE ObjectsZorbelBL::ObjectsZorbelBL)\n")
run(${CMAKE_COMMAND} -S ${dir}/src -B ${dir}/build ${configure_args})
run(${CMAKE_COMMAND} --build ${dir}/build --parallel 4)
message(STATUS "installed package found; the host example built (also with -std=c++17) and ran; "
        "every installed header compiles on its own")
