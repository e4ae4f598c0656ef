# TestSupportPreview: the stand-in for the sound card of the preview widgets
# and the watch over the media cores of preview sessions.
add_library(TestSupportPreview STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_audio_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_core_watch.cpp)
target_include_directories(TestSupportPreview PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportPreview PUBLIC trovix_options TrovixPreview TestSupportServer Qt5::Multimedia)
