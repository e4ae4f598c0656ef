# The simulated media core.
trovix_add_gtest(vscore_media_test
  SOURCES media/main_app_test.cpp media/webcam_grabber_test.cpp
  LIBS PlatformVSCoreMedia TestSupportOnvif)
