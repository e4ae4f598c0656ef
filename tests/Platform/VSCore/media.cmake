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
  SOURCES media/recorder_test.cpp media/recording_rtsp_test.cpp media/recording_engine_test.cpp
    media/recording_disk_test.cpp
  LIBS PlatformVSCoreMedia PlatformVSCoreFfmpeg PlatformLocalArc LibUtils TestSupportMedia
  FIXTURES media_clip)
target_include_directories(vscore_media_recorder_test PRIVATE ${PROJECT_SOURCE_DIR}/Platform/VSCore/media/src)
target_compile_definitions(vscore_media_recorder_test PRIVATE TROVIX_TEST_BFRAMES_CLIP="${TROVIX_TEST_BFRAMES_CLIP}")
# The motion detector on made pictures.
trovix_add_gtest(PlatformVSCoreTest SOURCES media/motion_detector_test.cpp)
target_include_directories(PlatformVSCoreTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/VSCore/media/src)
# Recording on detection end to end, on a clip of a box that moves for 20 s
# (made beside the other clips of the media tests).
set(TROVIX_TEST_MOTION_CLIP ${PROJECT_BINARY_DIR}/tests/clips/motion_box_720p_27s.mp4)
add_test(NAME media_test_motion_clip
  COMMAND ${PROJECT_SOURCE_DIR}/tests/support/make_motion_clip.sh ${TROVIX_TEST_MOTION_CLIP})
set_tests_properties(media_test_motion_clip PROPERTIES FIXTURES_SETUP media_clip)
trovix_add_gtest(vscore_media_recorder_test SOURCES media/motion_recording_test.cpp)
target_compile_definitions(vscore_media_recorder_test PRIVATE TROVIX_TEST_MOTION_CLIP="${TROVIX_TEST_MOTION_CLIP}")
# The times recordings store, from real sources.
trovix_add_gtest(vscore_media_stored_times_test
  SOURCES media/stored_times_test.cpp
  LIBS PlatformVSCoreMedia PlatformVSCoreFfmpeg PlatformLocalArc LibUtils TestSupportMedia
  FIXTURES "media_clip\\;counter_clip")
target_include_directories(vscore_media_stored_times_test PRIVATE ${PROJECT_SOURCE_DIR}/Platform/VSCore/media/src)
target_compile_definitions(vscore_media_stored_times_test PRIVATE TROVIX_TEST_BFRAMES_CLIP="${TROVIX_TEST_BFRAMES_CLIP}"
  TROVIX_TEST_COUNTER_CLIP="${TROVIX_TEST_COUNTER_CLIP}")
# A sink that joins a stream already open, from a camera driven packet by
# packet.
trovix_add_gtest(vscore_media_join_test
  SOURCES media/live_stream_join_test.cpp
  LIBS PlatformVSCoreMedia)
target_include_directories(vscore_media_join_test PRIVATE ${PROJECT_SOURCE_DIR}/Platform/VSCore/media/src)
