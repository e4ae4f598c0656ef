# The recorder of the full mode, against a test clock and scripted sources
# and archives, and recording the loopback RTSP server into archive folders.
trovix_add_gtest(vscore_recording_test
  SOURCES recording/recorder_test.cpp recording/recording_rtsp_test.cpp recording/recording_engine_test.cpp
    recording/recording_disk_test.cpp recording/archive_memory_test.cpp
  LIBS PlatformVSCoreRecordingInternal PlatformVSCoreFfmpeg LibUtils TestSupportMedia
  FIXTURES media_clip)
target_compile_definitions(vscore_recording_test PRIVATE TROVIX_TEST_BFRAMES_CLIP="${TROVIX_TEST_BFRAMES_CLIP}")
# The shared memory of archives against another writer let in at a rename
# (replaces rename: a program of its own).
trovix_add_gtest(vscore_archive_memory_lock_test SOURCES recording/archive_memory_lock_test.cpp
  LIBS PlatformVSCoreRecordingInternal LibUtils FileCalls)
# Recording on detection end to end, on a clip of a box that moves for 20 s
# (made beside the other clips of the media tests).
set(TROVIX_TEST_MOTION_CLIP ${PROJECT_BINARY_DIR}/tests/clips/motion_box_720p_27s.mp4)
add_test(NAME media_test_motion_clip
  COMMAND ${PROJECT_SOURCE_DIR}/tests/support/make_motion_clip.sh ${TROVIX_TEST_MOTION_CLIP})
set_tests_properties(media_test_motion_clip PROPERTIES FIXTURES_SETUP media_clip)
trovix_add_gtest(vscore_recording_test SOURCES recording/motion_recording_test.cpp)
target_compile_definitions(vscore_recording_test PRIVATE TROVIX_TEST_MOTION_CLIP="${TROVIX_TEST_MOTION_CLIP}")
# The times recordings store, from real sources.
trovix_add_gtest(vscore_recording_stored_times_test
  SOURCES recording/stored_times_test.cpp
  LIBS PlatformVSCoreRecordingInternal PlatformVSCoreFfmpeg LibUtils TestSupportMedia TestSupportCountedPictures
  FIXTURES media_and_counter_clips)
target_compile_definitions(vscore_recording_stored_times_test PRIVATE
  TROVIX_TEST_BFRAMES_CLIP="${TROVIX_TEST_BFRAMES_CLIP}" TROVIX_TEST_COUNTER_CLIP="${TROVIX_TEST_COUNTER_CLIP}")
# The tie of the stored times and the order of sound and pictures, each on
# its own.
trovix_add_gtest(vscore_recording_test
  SOURCES recording/stored_time_tie_test.cpp recording/packet_stage_test.cpp recording/stored_time_walks_test.cpp)
