# TestSupportQt: helpers of the offscreen GUI tests (modal dialog answerer,
# recording translator, browser stand-in).
add_library(TestSupportQt STATIC modal_answerer.cpp modal_answerer.h recording_translator.h url_catcher.h)
set_target_properties(TestSupportQt PROPERTIES AUTOMOC ON)
target_include_directories(TestSupportQt PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(TestSupportQt PUBLIC trovix_options TestSupport Qt5::Widgets Qt5::Test TestSanitizerOptions)
