# The simulated media core.
trovix_add_gtest(PlatformVSCoreTest
  SOURCES media/main_app_test.cpp media/ptz_service_test.cpp media/webcam_grabber_test.cpp
  LIBS PlatformVSCoreMedia TestSupportOnvif)
# Streams-only mode with real sources.
trovix_add_gtest(vscore_media_streams_test
  SOURCES media/live_stream_test.cpp
  LIBS PlatformVSCoreMedia TestSupportMedia
  FIXTURES media_clip)
# What a process has loaded before and after its first stream: a program of
# its own, so that no other test has opened one before.
trovix_add_gtest(vscore_media_loading_test
  SOURCES media/ffmpeg_loading_test.cpp
  LIBS PlatformVSCoreMedia)
# The recorder of the full mode, against a test clock and scripted sources
# and archives, and recording the loopback RTSP server into archive folders.
trovix_add_gtest(vscore_media_recorder_test
  SOURCES media/recorder_test.cpp media/recording_rtsp_test.cpp media/recording_disk_test.cpp
  LIBS PlatformVSCoreMedia PlatformVSCoreFfmpeg PlatformVideoArchive LibUtils TestSupportMedia
  FIXTURES media_clip)
target_include_directories(vscore_media_recorder_test PRIVATE ${PROJECT_SOURCE_DIR}/Platform/VSCore/media/src)
target_compile_definitions(vscore_media_recorder_test PRIVATE TROVIX_TEST_BFRAMES_CLIP="${TROVIX_TEST_BFRAMES_CLIP}")
