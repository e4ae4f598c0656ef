# TestSupportPreview: the stand-in for the sound card of the preview widgets.
add_library(TestSupportPreview STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_audio_output.cpp)
target_include_directories(TestSupportPreview PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportPreview PUBLIC trovix_options TrovixPreview Qt5::Multimedia)
