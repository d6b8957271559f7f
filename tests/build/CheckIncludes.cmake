cmake_minimum_required(VERSION 3.25)
# Reads every quoted #include of the tree. Each names its folder from one
# root (include/, src/, tools/ or tests/, and the project's root for the
# fuzz targets' and benchmarks' own helpers) and is found under exactly one
# of them, so a bare name never resolves beside the including file or in
# another library. The tool libraries, and the folders of the virtual
# printer, include only those at or below their own place in the order.
set(roots include src tools tests)
set(project_root_folders fuzz bench)
set(tool_order common port virtualprinter cli)
set(printer_order interpreter model render server)

file(GLOB_RECURSE sources RELATIVE ${MORVANE_SOURCE_DIR}
  ${MORVANE_SOURCE_DIR}/src/*.[ch] ${MORVANE_SOURCE_DIR}/src/*.cpp
  ${MORVANE_SOURCE_DIR}/tools/*.h ${MORVANE_SOURCE_DIR}/tools/*.cpp
  ${MORVANE_SOURCE_DIR}/tests/*.[ch] ${MORVANE_SOURCE_DIR}/tests/*.cpp
  ${MORVANE_SOURCE_DIR}/fuzz/*.h ${MORVANE_SOURCE_DIR}/fuzz/*.cpp
  ${MORVANE_SOURCE_DIR}/bench/*.h ${MORVANE_SOURCE_DIR}/bench/*.cpp
  ${MORVANE_SOURCE_DIR}/windows/*.[ch] ${MORVANE_SOURCE_DIR}/windows/*.cpp)
# The suite's fixtures are not built.
list(FILTER sources EXCLUDE REGEX "^tests/data/")

# Sets `out` to the place of `name` in `order`, -1 when it has none.
function(place_in order name out)
  list(FIND ${order} "${name}" index)
  set(${out} ${index} PARENT_SCOPE)
endfunction()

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

    if(source MATCHES "^tools/([^/]+)/" AND included MATCHES "^([^/]+)/")
      string(REGEX MATCH "^tools/([^/]+)/" ignored "${source}")
      set(from ${CMAKE_MATCH_1})
      place_in(tool_order "${from}" from_place)
      place_in(tool_order "${first_folder}" to_place)
      if(from_place GREATER_EQUAL 0 AND to_place GREATER from_place)
        string(APPEND problems "${source}: \"${included}\" reaches up from ${from} to ${first_folder}\n")
      endif()
    endif()
    if(source MATCHES "^tools/virtualprinter/([^/]+)/" AND included MATCHES "^virtualprinter/([^/]+)/")
      set(to ${CMAKE_MATCH_1})
      string(REGEX MATCH "^tools/virtualprinter/([^/]+)/" ignored "${source}")
      set(from ${CMAKE_MATCH_1})
      place_in(printer_order "${from}" from_place)
      place_in(printer_order "${to}" to_place)
      if(from_place LESS 0)
        string(APPEND problems "${source}: the folder ${from} has no place among ${printer_order}\n")
      elseif(to_place GREATER from_place)
        string(APPEND problems "${source}: \"${included}\" reaches up from ${from} to ${to}\n")
      endif()
    endif()
  endforeach()
endforeach()

# A check that reads nothing proves nothing.
if(checked LESS 100)
  message(FATAL_ERROR "read only ${checked} includes in ${MORVANE_SOURCE_DIR}")
endif()
if(problems)
  message(FATAL_ERROR "includes that do not name their place:\n${problems}")
endif()
message(STATUS "${checked} includes, each under one root, none reaching up")
