# The USB link against a printer the suite plays behind the command's USB
# seam; the scripted printer is a library the command's tests use as well.
if(NOT TARGET morvane_port)
  return()
endif()
add_library(morvane_usb_test_device STATIC CScriptedUsb.cpp)
target_include_directories(morvane_usb_test_device PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(morvane_usb_test_device PUBLIC morvane_port)

add_executable(morvane_usb_tests UsbPortTest.cpp)
target_link_libraries(morvane_usb_tests PRIVATE morvane_usb_test_device GTest::gtest_main)
gtest_discover_tests(morvane_usb_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS usb TIMEOUT 60)
