# What morvane.dll goes through after its link: the i686 import library, the
# import library for Microsoft's linker and the split-off debug information.
# Included where the target is made, since only there may steps be added to
# its build.
include(${CMAKE_CURRENT_LIST_DIR}/SplitDebug.cmake)
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "the Windows build needs the target's binutils (CMAKE_DLLTOOL)")
endif()
# MinGW's import libraries are objects of their own, which Microsoft's linker
# refuses on i686 under /SAFESEH (its default there). llvm-dlltool writes the
# short import entries Microsoft's lib /def writes, which every linker takes.
find_program(MORVANE_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

# Made in the library's folder under plain names, so that the members and
# symbols of the import library name no build directory.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The linker's import library would offer the plain names, which no i686
  # host asks for: its compiler looks for Initialize@4. This one maps those
  # decorated names to the DLL's plain exports.
  set(MORVANE_IMPORT_DEF ${CMAKE_CURRENT_LIST_DIR}/morvane-i686.def)
  set(MORVANE_LLVM_MACHINE i386)
  add_custom_command(TARGET morvane POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${MORVANE_IMPORT_DEF} --temp-prefix morvane
      --dllname $<TARGET_FILE_NAME:morvane> --output-lib $<TARGET_LINKER_FILE_NAME:morvane>
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:morvane>
    VERBATIM)
else()
  set(MORVANE_IMPORT_DEF ${CMAKE_CURRENT_LIST_DIR}/morvane-x86_64.def)
  set(MORVANE_LLVM_MACHINE i386:x86-64)
endif()
add_custom_command(TARGET morvane POST_BUILD
  COMMAND ${MORVANE_LLVM_DLLTOOL} -m ${MORVANE_LLVM_MACHINE} --kill-at -d ${MORVANE_IMPORT_DEF}
    -D $<TARGET_FILE_NAME:morvane> -l morvane.lib
  WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:morvane>
  VERBATIM)
install(FILES $<TARGET_LINKER_FILE_DIR:morvane>/morvane.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${MORVANE_IMPORT_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME morvane.def)
morvane_split_debug_info(morvane)
