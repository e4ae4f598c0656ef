# The media core: its face and journal, PTZ and webcam grabbers.
trovix_add_gtest(PlatformVSCoreTest
  SOURCES media/main_app_test.cpp media/ptz_service_test.cpp media/webcam_grabber_test.cpp
  LIBS PlatformVSCoreMedia TestSupportOnvif)
# Streams-only mode with real sources, and the sources read directly.
trovix_add_gtest(vscore_media_streams_test
  SOURCES media/live_stream_test.cpp media/media_input_test.cpp
  LIBS PlatformVSCoreMediaInternal TestSupportMedia
  FIXTURES media_and_counter_clips)
target_compile_definitions(vscore_media_streams_test PRIVATE TROVIX_TEST_COUNTER_CLIP="${TROVIX_TEST_COUNTER_CLIP}")
# What a process has loaded before and after its first stream: a program of
# its own, so that no other test has opened one before.
trovix_add_gtest(vscore_media_loading_test
  SOURCES media/ffmpeg_loading_test.cpp
  LIBS PlatformVSCoreMedia)
# The motion detector on made pictures.
trovix_add_gtest(PlatformVSCoreTest SOURCES media/motion_detector_test.cpp LIBS PlatformVSCoreMediaInternal)
# A sink that joins a stream already open, from a camera driven packet by
# packet.
trovix_add_gtest(vscore_media_join_test
  SOURCES media/live_stream_join_test.cpp
  LIBS PlatformVSCoreMediaInternal)
