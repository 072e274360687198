# Checks the package of a configured and built tree: a consumer finds it through
# find_package both in the build tree and in an installation, and through pkg-config;
# the installation holds none of the private headers, and the consumer, which includes
# only the umbrella header of the library, reaches every installed header.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=...
#         -DPRIVATE_HEADERS=a.h,b.h,... [-DCXX_COMPILER=...] [-DCXX_FLAGS=...]
#         [-DLINKER_FLAGS=...] -P check_package.cmake
foreach(variable BUILD_DIR WORK_DIR CONSUMER_DIR GENERATOR PRIVATE_HEADERS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/install")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

set(include_dir "${prefix}/include/kiv")
if(NOT EXISTS "${include_dir}/KivExpression")
  message(FATAL_ERROR "the umbrella header KivExpression is not installed")
endif()
string(REPLACE "," ";" private_headers "${PRIVATE_HEADERS}")
set(installed_private "")
foreach(private ${private_headers})
  if(EXISTS "${include_dir}/${private}")
    list(APPEND installed_private ${private})
  endif()
endforeach()
if(installed_private)
  message(FATAL_ERROR "private headers are installed: ${installed_private}")
endif()

file(GLOB_RECURSE install_configs "${prefix}/*/KivExpressionConfig.cmake")
list(GET install_configs 0 install_config)
get_filename_component(install_package_dir "${install_config}" DIRECTORY)

set(options -G "${GENERATOR}")
if(CXX_COMPILER)
  list(APPEND options "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
list(APPEND options "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")

foreach(tree build install)
  if(tree STREQUAL "build")
    set(package_dir "${BUILD_DIR}")
  else()
    set(package_dir "${install_package_dir}")
  endif()
  set(consumer_build "${WORK_DIR}/consumer-${tree}")
  run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${consumer_build}" ${options}
      "-DKivExpression_DIR=${package_dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  run(${CMAKE_COMMAND} --build "${consumer_build}")
  run("${consumer_build}/consumer")
  message(STATUS "consumer of the ${tree} tree: built and ran")
endforeach()

# The same program built against the installation through pkg-config alone.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files "${prefix}/*/KivExpression.pc")
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs KivExpression RESULT_VARIABLE result
                OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${PKG_CONFIG} --variable=libdir KivExpression
                OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find KivExpression in ${pc_dir}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
if(CXX_COMPILER)
  set(compiler "${CXX_COMPILER}")
else()
  set(compiler c++)
endif()
separate_arguments(extra_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
set(dependency_file "${WORK_DIR}/consumer-pkgconfig.d")
run(${compiler} -std=c++17 -fPIC ${extra_flags} "${CONSUMER_DIR}/consumer.cpp" -o "${WORK_DIR}/consumer-pkgconfig"
    -MD -MF "${dependency_file}" ${pc_flags} "-Wl,-rpath,${pc_libdir}")
run("${WORK_DIR}/consumer-pkgconfig")
message(STATUS "consumer through pkg-config: built and ran")

# The compiler's list of the headers the consumer read holds every installed one.
file(READ "${dependency_file}" dependencies)
string(REGEX REPLACE "[ \t\r\n]+" ";" dependencies "${dependencies}")
set(reached "")
foreach(dependency ${dependencies})
  if(dependency MATCHES "/include/kiv/[^/]+$")
    get_filename_component(name "${dependency}" NAME)
    list(APPEND reached ${name})
  endif()
endforeach()
file(GLOB installed RELATIVE "${include_dir}" "${include_dir}/*")
if(reached)
  list(REMOVE_ITEM installed ${reached})
endif()
if(installed)
  message(FATAL_ERROR "installed headers that the umbrella header does not reach: ${installed}")
endif()
message(STATUS "the umbrella header reaches every installed header")
