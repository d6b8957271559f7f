cmake_minimum_required(VERSION 3.25)
# Configures Morvane on its own with no test option: the suite is on for a
# native build that finds GoogleTest, and off, saying why, when
# cross-compiling or when GoogleTest is missing. An explicit
# CMAKE_SYSTEM_NAME makes CMake treat the build as cross-compiling, so the
# build machine's compiler serves for that case too.
set(cases
  "native|-DMORVANE_BUILD_TOOLS=OFF|ON|"
  "cross-compiling|-DMORVANE_BUILD_TOOLS=OFF -DCMAKE_SYSTEM_NAME=Linux|OFF|test suite off \\(cross-compiling\\)"
  "no GoogleTest|-DMORVANE_BUILD_TOOLS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|OFF|test suite off \\(GoogleTest not found\\)")
file(REMOVE_RECURSE ${WORK_DIR})
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 args)
  list(GET fields 2 expected)
  list(GET fields 3 said)
  separate_arguments(args)
  string(MAKE_C_IDENTIFIER ${name} dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${MORVANE_SOURCE_DIR} -B ${WORK_DIR}/${dir} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${args}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${name}: configuring failed:\n${output}${errors}")
  endif()
  file(STRINGS ${WORK_DIR}/${dir}/CMakeCache.txt value REGEX "^MORVANE_BUILD_TESTS:BOOL=")
  if(NOT value STREQUAL "MORVANE_BUILD_TESTS:BOOL=${expected}")
    message(FATAL_ERROR "${name}: expected MORVANE_BUILD_TESTS=${expected}, got ${value}")
  endif()
  if(said AND NOT output MATCHES "${said}")
    message(FATAL_ERROR "${name}: the configure output does not say '${said}':\n${output}")
  endif()
  if(NOT said AND output MATCHES "test suite off")
    message(FATAL_ERROR "${name}: the configure output says the suite is off:\n${output}")
  endif()
  message(STATUS "${name}: ${value}")
endforeach()
