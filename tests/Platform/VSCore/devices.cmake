# ONVIF request layer and WS-Discovery, against recorded answers and the fake
# ONVIF device.
trovix_add_gtest(PlatformVSCoreTest
  SOURCES
    devices/discovery_test.cpp
    devices/onvif_events_test.cpp
    devices/onvif_utils_test.cpp
  LIBS PlatformVSCoreDevices TestSupportOnvif)
