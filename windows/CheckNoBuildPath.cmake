# Checks that a file of the package names none of the build machine's
# folders: neither as written nor as a tool turns a path into a symbol name
# (every character that cannot be in one made an underscore).
#
#   cmake -DFILE=<file> -DFOLDERS=<folder>|<folder>... -P CheckNoBuildPath.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT FILE OR NOT FOLDERS)
  message(FATAL_ERROR "usage: cmake -DFILE=<file> -DFOLDERS=<folder>|<folder> -P CheckNoBuildPath.cmake")
endif()
file(READ ${FILE} contents HEX)
string(REPLACE "|" ";" folders "${FOLDERS}")
set(failures "")
foreach(folder IN LISTS folders)
  string(MAKE_C_IDENTIFIER "${folder}" symbol)
  foreach(form IN ITEMS "${folder}" "${symbol}")
    string(HEX "${form}" form_hex)
    string(FIND "${contents}" "${form_hex}" at)
    if(NOT at EQUAL -1)
      list(APPEND failures "names the build machine's folder as ${form}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${FILE}:\n  ${text}")
endif()
message(STATUS "${FILE}: names no folder of the build machine")
