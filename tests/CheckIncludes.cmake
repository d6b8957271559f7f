cmake_minimum_required(VERSION 3.25)
# Reads every quoted #include of the tree. Each names its folder from one
# root (include/, src/, tools/ or tests/, and the project's root for the
# fuzz targets' and benchmarks' own helpers) and is found under exactly one
# of them, so a bare name never resolves beside the including file or in
# another library. The suite's fixtures (tests/data) are not built and not
# read. Which folder may include which is for CheckLayers.cmake.
#   -DMORVANE_SOURCE_DIR=<the tree>
set(roots include src tools tests)
set(project_root_folders fuzz bench)

file(GLOB_RECURSE sources RELATIVE ${MORVANE_SOURCE_DIR}
  ${MORVANE_SOURCE_DIR}/src/*.[ch] ${MORVANE_SOURCE_DIR}/src/*.cpp
  ${MORVANE_SOURCE_DIR}/tools/*.h ${MORVANE_SOURCE_DIR}/tools/*.cpp
  ${MORVANE_SOURCE_DIR}/tests/*.[ch] ${MORVANE_SOURCE_DIR}/tests/*.cpp
  ${MORVANE_SOURCE_DIR}/fuzz/*.h ${MORVANE_SOURCE_DIR}/fuzz/*.cpp
  ${MORVANE_SOURCE_DIR}/bench/*.h ${MORVANE_SOURCE_DIR}/bench/*.cpp
  ${MORVANE_SOURCE_DIR}/windows/*.[ch] ${MORVANE_SOURCE_DIR}/windows/*.cpp)
list(FILTER sources EXCLUDE REGEX "^tests/data/")

set(problems "")
set(checked 0)
foreach(source IN LISTS sources)
  file(STRINGS ${MORVANE_SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
    math(EXPR checked "${checked} + 1")
    if(NOT included MATCHES "/")
      string(APPEND problems "${source}: \"${included}\" names no folder\n")
      continue()
    endif()
    set(found "")
    foreach(root IN LISTS roots)
      if(EXISTS ${MORVANE_SOURCE_DIR}/${root}/${included})
        list(APPEND found ${root}/)
      endif()
    endforeach()
    string(REGEX MATCH "^[^/]+" first_folder "${included}")
    if(first_folder IN_LIST project_root_folders AND EXISTS ${MORVANE_SOURCE_DIR}/${included})
      list(APPEND found "the project's root")
    endif()
    list(LENGTH found count)
    if(count EQUAL 0)
      string(APPEND problems "${source}: \"${included}\" is under no include root\n")
    elseif(count GREATER 1)
      string(REPLACE ";" " and " found "${found}")
      string(APPEND problems "${source}: \"${included}\" is under both ${found}\n")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "includes: none read under ${MORVANE_SOURCE_DIR}")
endif()
if(problems)
  message(FATAL_ERROR "includes that do not name their folder from one root:\n${problems}")
endif()
message(STATUS "includes: each of ${checked} names its folder from one root")
