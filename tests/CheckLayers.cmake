# Every `#include "folder/..."` in the sources names the file's own folder or
# one on a lower layer, so the folders never form a cycle. A folder the table
# does not place fails, so a new one is placed on purpose.
#   -DSOURCE_DIR=<the folder holding the folders>
#   -DLAYERS=<folder=layer,...>  the table; the library's when not given
#   -DINCLUDE_PREFIX=<what an include names before the folder>  for folders
#      inside a library (virtualprinter/); includes without it are not read
if(DEFINED LAYERS)
  string(REPLACE "," ";" LAYERS "${LAYERS}")
  foreach(entry ${LAYERS})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 layer)
    set(layer_${name} ${layer})
  endforeach()
else()
  set(layer_morvane 0)     # the public header
  set(layer_platform 1)    # memory, lock, pause, local time
  set(layer_engine 2)      # result codes and the engine's base classes
  set(layer_commands 3)    # the command builders and reply parsers
  set(layer_link 3)        # writing commands and reading replies
  set(layer_devicetest 4)  # the engine object, the two tests and the page
  set(layer_exports 5)     # the six exports and the application object
endif()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
if(NOT files)
  message(FATAL_ERROR "layers: no sources under ${SOURCE_DIR}")
endif()
set(problems "")
foreach(file ${files})
  string(REGEX REPLACE "/.*" "" folder ${file})
  if(NOT DEFINED layer_${folder})
    string(APPEND problems "\n  ${file}: the folder ${folder}/ is on no layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^#include \"${INCLUDE_PREFIX}[^\"/]+/")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    string(LENGTH "${INCLUDE_PREFIX}" skip)
    string(SUBSTRING ${included} ${skip} -1 target)
    string(REGEX REPLACE "/.*" "" target ${target})
    if(target STREQUAL folder)
      continue()
    elseif(NOT DEFINED layer_${target})
      string(APPEND problems "\n  ${file} includes ${included}: the folder ${target}/ is on no layer")
    elseif(NOT layer_${target} LESS layer_${folder})
      string(APPEND problems "\n  ${file} includes ${included}, which is not on a lower layer")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "layers: includes that do not point down:${problems}")
endif()
list(LENGTH files count)
message(STATUS "layers: every include of ${count} files points down")
