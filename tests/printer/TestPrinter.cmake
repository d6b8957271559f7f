# The test printer: the port table and the query replies shared by the test
# suite, the benchmarks, the fuzz targets and the Windows host test. It needs
# nothing but the public header, so every one of those builds can link it.
include_guard(GLOBAL)
set(morvane_test_printer_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(morvane_test_printer STATIC ${morvane_test_printer_dir}/Bytes.cpp ${morvane_test_printer_dir}/CTablePort.cpp ${morvane_test_printer_dir}/PrinterQueries.cpp)
target_include_directories(morvane_test_printer PUBLIC ${morvane_test_printer_dir}/.. ${PROJECT_SOURCE_DIR}/include)
unset(morvane_test_printer_dir)
