# TestSupportDiscovery: a recording host for the device search dialog.
add_library(TestSupportDiscovery STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_lookup_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_lookup_host.h)
target_include_directories(TestSupportDiscovery PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportDiscovery PUBLIC trovix_options TrovixDiscoveryWidgets)
