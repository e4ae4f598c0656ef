# The simulated media core and the schedule JSON and task lists.
trovix_add_gtest(vscore_media_test
  SOURCES
    media/camera_schedules_test.cpp
    media/main_app_test.cpp
  LIBS PlatformVSCoreMedia)
