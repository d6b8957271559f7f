# The fleet printer: many fast test printers in one process, for the tests
# of whole-fleet runs and for the benchmark, which builds without the tests.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../../printer/TestPrinter.cmake)
set(morvane_fleet_printer_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(morvane_fleet_printer STATIC ${morvane_fleet_printer_dir}/CFleetPrinter.cpp)
target_include_directories(morvane_fleet_printer PUBLIC ${morvane_fleet_printer_dir}/../..)
find_package(Threads REQUIRED)
target_link_libraries(morvane_fleet_printer PUBLIC morvane_test_printer Threads::Threads)
add_executable(morvane_fleet_printer_program ${morvane_fleet_printer_dir}/FleetPrinterMain.cpp)
set_target_properties(morvane_fleet_printer_program PROPERTIES OUTPUT_NAME morvane-fleet-printer)
target_link_libraries(morvane_fleet_printer_program PRIVATE morvane_fleet_printer)
unset(morvane_fleet_printer_dir)
