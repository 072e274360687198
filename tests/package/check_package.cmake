# Checks the package of a configured and built tree: a consumer finds it through
# find_package both in the build tree and in an installation, and the installation
# holds the public headers but none of the private ones.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=...
#         [-DCXX_COMPILER=...] [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...] -P check_package.cmake
foreach(variable BUILD_DIR WORK_DIR CONSUMER_DIR GENERATOR)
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
foreach(public KivExpression KivExpressionFormat exp_expression.h exp_parser.h exp_library.h)
  if(NOT EXISTS "${include_dir}/${public}")
    message(FATAL_ERROR "the public header ${public} is not installed")
  endif()
endforeach()
file(GLOB private_headers "${include_dir}/*_grammar.h" "${include_dir}/*_rule.h" "${include_dir}/*_primitives.h")
if(private_headers)
  message(FATAL_ERROR "private headers are installed: ${private_headers}")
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
run(${compiler} -std=c++17 -fPIC ${extra_flags} "${CONSUMER_DIR}/consumer.cpp" -o "${WORK_DIR}/consumer-pkgconfig"
    ${pc_flags} "-Wl,-rpath,${pc_libdir}")
run("${WORK_DIR}/consumer-pkgconfig")
message(STATUS "consumer through pkg-config: built and ran")
