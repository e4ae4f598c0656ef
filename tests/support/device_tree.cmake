# TestSupportDeviceTree: a main window over the device tree for its tests and
# the screens.
add_library(TestSupportDeviceTree STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_roster_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_roster_window.h)
set_target_properties(TestSupportDeviceTree PROPERTIES AUTOMOC ON)
target_include_directories(TestSupportDeviceTree PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportDeviceTree PUBLIC trovix_options TrovixDeviceTreeWidgets TestSupportQt)
