# Morvane's developer build preferences: warnings, -Werror, sanitizers,
# hidden visibility and position-independent code. They are set on Morvane's own targets as target
# properties, and only when Morvane is the project being built; a parent
# project that includes Morvane keeps its own flags for all its targets and
# for Morvane's (the library's own visibility is set on the library itself).

if(MSVC)
  set(MORVANE_COMPILE_FLAGS /W4)
else()
  set(MORVANE_COMPILE_FLAGS -Wall -Wextra)
  if(MORVANE_WERROR)
    list(APPEND MORVANE_COMPILE_FLAGS -Werror)
  endif()
endif()
set(MORVANE_LINK_FLAGS "")
if(MORVANE_BUILD_FUZZ)
  # The fuzz targets link the same libraries as every other build, so every
  # target carries the fuzzer's coverage and the sanitizers it runs under.
  if(MORVANE_SANITIZE AND NOT MORVANE_SANITIZE STREQUAL "address,undefined")
    message(FATAL_ERROR "a fuzz build runs under address,undefined, not MORVANE_SANITIZE=${MORVANE_SANITIZE}")
  endif()
  list(APPEND MORVANE_COMPILE_FLAGS -fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  list(APPEND MORVANE_LINK_FLAGS -fsanitize=address,undefined)
endif()
if(MORVANE_SANITIZE)
  list(APPEND MORVANE_COMPILE_FLAGS -fsanitize=${MORVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # GCC's flow analysis misreads sanitizer-instrumented standard library code
  # as uninitialised; the plain build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND MORVANE_COMPILE_FLAGS -Wno-maybe-uninitialized)
  endif()
  list(APPEND MORVANE_LINK_FLAGS -fsanitize=${MORVANE_SANITIZE})
endif()

# Gives every target defined in the directory and below it the preferences
# above. Called once after the whole tree is read, so a target added
# anywhere in the tree gets them without a line of its own.
function(morvane_apply_build_flags directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    target_compile_options(${target} PRIVATE ${MORVANE_COMPILE_FLAGS})
    target_link_options(${target} PRIVATE ${MORVANE_LINK_FLAGS})
    set_target_properties(${target} PROPERTIES
      CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
      POSITION_INDEPENDENT_CODE ON)
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    morvane_apply_build_flags(${subdirectory})
  endforeach()
endfunction()
