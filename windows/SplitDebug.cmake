# A program or DLL of the Windows build goes out stripped: a host needs none
# of the debug information, most of the file. It is kept beside the file,
# where a debugger finds it through the debug link, and installed with the
# debug component. Called where the target is made, since only there may
# steps be added to its build.
include_guard(GLOBAL)
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "the Windows build needs the target's objcopy (CMAKE_OBJCOPY)")
endif()

function(morvane_split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
  install(FILES $<TARGET_FILE:${target}>.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debug EXCLUDE_FROM_ALL)
endfunction()
