# What both MinGW-w64 cross builds share; the including file sets
# CMAKE_SYSTEM_PROCESSOR and MORVANE_MINGW_TRIPLE first. The posix-thread
# compilers are the ones whose standard library has std::mutex and std::thread.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${MORVANE_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump for the target")
# The Windows build makes its i686 import library and splits off the debug
# information with these.
set(CMAKE_DLLTOOL ${MORVANE_MINGW_TRIPLE}-dlltool CACHE FILEPATH "dlltool for the target")
set(CMAKE_OBJCOPY ${MORVANE_MINGW_TRIPLE}-objcopy CACHE FILEPATH "objcopy for the target")

set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run through wine on the build machine.
find_program(MORVANE_WINE NAMES wine)
if(MORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVANE_WINE})
endif()
