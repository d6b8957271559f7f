# Configures and builds a parent project that includes Morvane with
# add_subdirectory (its own checks run while it configures), installs it
# (its program, and none of Morvane's install rules), then runs its program
# and checks the library built there exports the six functions.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PARENT_DIR} -B ${WORK_DIR} -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DMORVANE_SOURCE_DIR=${MORVANE_SOURCE_DIR}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring the parent project failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target parent_app --parallel 2 RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building the parent's program with the library failed")
endif()
include(${WORK_DIR}/files.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${WORK_DIR} --prefix ${WORK_DIR}/installed RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "installing the parent project failed")
endif()
file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/installed ${WORK_DIR}/installed/*)
if(NOT installed STREQUAL "bin/parent_app")
  message(FATAL_ERROR "installing the parent installed '${installed}', not only its program bin/parent_app")
endif()
execute_process(COMMAND ${APP} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the parent's program failed: ${failed}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DLIBRARY=${LIBRARY} -DNM=${NM}
  -P ${MORVANE_SOURCE_DIR}/tests/exports/CheckExports.cmake RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the library built by the parent exports the wrong functions")
endif()
