# TestSupportPreview: the watch over the media cores of preview sessions.
add_library(TestSupportPreview STATIC ${CMAKE_CURRENT_LIST_DIR}/preview_core_watch.cpp)
target_include_directories(TestSupportPreview PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportPreview PUBLIC trovix_options TrovixPreview TestSupportServer)

# TestSupportPreviewWidgets: the stand-in for the sound output module of the
# preview widgets.
add_library(TestSupportPreviewWidgets STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_audio_output.cpp)
target_include_directories(TestSupportPreviewWidgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportPreviewWidgets PUBLIC trovix_options TestSupportPreview TrovixPreviewWidgets)

# trovix_tests_beside_sound_module(): the sound output module beside the test
# programs of the calling folder, where PcmOutput looks for it as it does
# beside trovix: a link to the module in the bin folder (dangling until the
# module is built; every program that links the preview widgets builds it).
function(trovix_tests_beside_sound_module)
  file(CREATE_LINK ${TROVIX_BIN_DIR}/trovix_sound_output.so ${CMAKE_CURRENT_BINARY_DIR}/trovix_sound_output.so
    SYMBOLIC)
endfunction()
