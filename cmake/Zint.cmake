# libzint, which draws the virtual printer's barcodes and 2D symbols. Debian's
# libzint-dev ships neither a CMake package nor a pkg-config file.
if(NOT TARGET Zint::Zint)
  find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
  find_library(ZINT_LIBRARY zint REQUIRED)
  add_library(Zint::Zint UNKNOWN IMPORTED)
  set_target_properties(Zint::Zint PROPERTIES IMPORTED_LOCATION ${ZINT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ZINT_INCLUDE_DIR})
endif()
