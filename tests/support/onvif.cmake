# TestSupportOnvif: the fake ONVIF device (with its event service) and the
# WS-Discovery responder.
add_library(TestSupportOnvif STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_onvif_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_onvif_events.cpp)
target_include_directories(TestSupportOnvif PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportOnvif PUBLIC trovix_options TestSupport PlatformVSCoreDevices
  PRIVATE pugixml::pugixml)
