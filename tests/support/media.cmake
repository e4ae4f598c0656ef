# TestSupportMedia: the loopback RTSP server, and the clip it serves, made by
# a set-up fixture ("media_clip") of the tests that need it.
# Set before their first use, so a first configure already has them.
set(TROVIX_MEDIA_CLIP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_media_clip.sh CACHE INTERNAL "")
set(TROVIX_TEST_CLIP ${PROJECT_BINARY_DIR}/tests/clips/moving_box_720p.mp4 CACHE INTERNAL "")
add_library(TestSupportMedia STATIC ${CMAKE_CURRENT_LIST_DIR}/loopback_rtsp_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glib_loop_thread.cpp)
target_include_directories(TestSupportMedia PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(TestSupportMedia PRIVATE TROVIX_TEST_CLIP="${TROVIX_TEST_CLIP}")
target_link_libraries(TestSupportMedia PUBLIC trovix_options PkgConfig::GST_RTSP TestSanitizerOptions)

add_test(NAME media_test_clip COMMAND ${TROVIX_MEDIA_CLIP_SCRIPT} 1280x720 6 ${TROVIX_TEST_CLIP})
# A test program names one fixture only (see trovix_add_gtest): one that needs
# both the media clips and the counter clip names media_and_counter_clips.
set_tests_properties(media_test_clip PROPERTIES FIXTURES_SETUP "media_clip;media_and_counter_clips")

# TestSupportArchiveClip: the test clip recorded into an archive through the
# archive's own writer, for the tests of what reads recordings back.
add_library(TestSupportArchiveClip STATIC ${CMAKE_CURRENT_LIST_DIR}/clip_fragments.cpp)
target_include_directories(TestSupportArchiveClip PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportArchiveClip PUBLIC trovix_options TestSupportAnnexBClip PlatformLocalArc LibUtils)

# TestSupportAnnexBClip: a clip's packets read with libavformat as a camera
# gives them, and the packets of a file as ffmpeg hashes them.
add_library(TestSupportAnnexBClip STATIC ${CMAKE_CURRENT_LIST_DIR}/annexb_clip.cpp)
target_include_directories(TestSupportAnnexBClip PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportAnnexBClip PUBLIC trovix_options TestSupport PlatformLocalArc PRIVATE PkgConfig::FFMPEG)

# TestSupportCountedPictures: the counter clip's pictures as a recording
# stored them, decoded from the archive with their numbers.
add_library(TestSupportCountedPictures STATIC ${CMAKE_CURRENT_LIST_DIR}/counted_pictures.cpp)
target_include_directories(TestSupportCountedPictures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportCountedPictures PUBLIC trovix_options PlatformLocalArc PRIVATE PkgConfig::FFMPEG)

# A small clip with B-frames, for the recorder's times.
set(TROVIX_TEST_BFRAMES_CLIP ${PROJECT_BINARY_DIR}/tests/clips/moving_box_bframes.mp4 CACHE INTERNAL "")
add_test(NAME media_test_bframes_clip
  COMMAND ${TROVIX_MEDIA_CLIP_SCRIPT} 320x240 2 ${TROVIX_TEST_BFRAMES_CLIP} 2)
set_tests_properties(media_test_bframes_clip PROPERTIES FIXTURES_SETUP "media_clip;media_and_counter_clips")

# A clip whose pictures carry their numbers as blocks a browser's canvas can
# read back, for the local view's browser test.
set(TROVIX_TEST_COUNTER_CLIP ${PROJECT_BINARY_DIR}/tests/clips/counter_320x240_60s.mp4 CACHE INTERNAL "")
add_test(NAME media_test_counter_clip
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_counter_clip.sh 60 ${TROVIX_TEST_COUNTER_CLIP})
set_tests_properties(media_test_counter_clip PROPERTIES FIXTURES_SETUP "counter_clip;media_and_counter_clips")

# TestSupportLoopingCamera: a clip looped at its pace into a live hub, the
# live stream of the local view's tests.
add_library(TestSupportLoopingCamera STATIC ${CMAKE_CURRENT_LIST_DIR}/looping_camera.cpp)
target_include_directories(TestSupportLoopingCamera PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportLoopingCamera PUBLIC trovix_options TestSupportAnnexBClip PlatformVSCoreStreamer
                      Threads::Threads)

# A few seconds of what a camera's main stream carries (1080p H.264 at about
# 4 Mbit/s, the benchmark's camera): media segments of 100 KB and more, for
# the tests of what sends them.
set(TROVIX_TEST_CAMERA_CLIP ${PROJECT_BINARY_DIR}/tests/clips/camera_1080p_2s.mp4 CACHE INTERNAL "")
add_test(NAME media_test_camera_clip
  COMMAND ${PROJECT_SOURCE_DIR}/bench/make_camera_clip.sh 2 ${TROVIX_TEST_CAMERA_CLIP})
set_tests_properties(media_test_camera_clip PROPERTIES FIXTURES_SETUP "media_clip;counter_clip;media_and_counter_clips")

# The loopback RTSP server as a process of its own: a camera that a test can
# freeze (SIGSTOP) or end (SIGKILL).
add_executable(loopback_rtsp_camera ${CMAKE_CURRENT_LIST_DIR}/loopback_rtsp_camera.cpp)
target_link_libraries(loopback_rtsp_camera PRIVATE trovix_options TestSupportMedia)
