# TestSupportOnvif: the fake ONVIF device and WS-Discovery responder.
add_library(TestSupportOnvif STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_onvif_device.cpp)
target_include_directories(TestSupportOnvif PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportOnvif PUBLIC trovix_options TestSupport PlatformVSCoreDevices
  PRIVATE pugixml::pugixml)
