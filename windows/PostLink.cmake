# What morvane.dll goes through after its link: the i686 import library and
# the split-off debug information. Included where the target is made, since
# only there may steps be added to its build.
foreach(tool CMAKE_OBJCOPY CMAKE_DLLTOOL)
  if(NOT ${tool})
    message(FATAL_ERROR "the Windows build needs the target's binutils (${tool})")
  endif()
endforeach()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The linker's import library would offer the plain names, which no i686
  # host asks for: its compiler looks for Initialize@4. This one maps those
  # decorated names to the DLL's plain exports.
  add_custom_command(TARGET morvane POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${CMAKE_CURRENT_LIST_DIR}/morvane-i686.def
      --dllname $<TARGET_FILE_NAME:morvane> --output-lib $<TARGET_LINKER_FILE:morvane>
    VERBATIM)
endif()
# A host needs none of the debug information, about four fifths of the DLL;
# it is kept beside the DLL, where a debugger finds it through the link.
add_custom_command(TARGET morvane POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:morvane> $<TARGET_FILE_NAME:morvane>.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:morvane>.debug $<TARGET_FILE_NAME:morvane>
  WORKING_DIRECTORY $<TARGET_FILE_DIR:morvane>
  VERBATIM)
install(FILES $<TARGET_FILE:morvane>.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debug EXCLUDE_FROM_ALL)
