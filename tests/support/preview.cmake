# TestSupportPreview: the watch over the media cores of preview sessions.
add_library(TestSupportPreview STATIC ${CMAKE_CURRENT_LIST_DIR}/preview_core_watch.cpp)
target_include_directories(TestSupportPreview PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportPreview PUBLIC trovix_options TrovixPreview TestSupportServer)

# TestSupportPreviewWidgets: the stand-in for the sound card of the preview
# widgets.
add_library(TestSupportPreviewWidgets STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_audio_output.cpp)
target_include_directories(TestSupportPreviewWidgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportPreviewWidgets PUBLIC trovix_options TestSupportPreview TrovixPreviewWidgets
  Qt5::Multimedia)
