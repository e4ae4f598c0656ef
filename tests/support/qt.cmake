# TestSupportQt: helpers of the offscreen GUI tests (modal dialog answerer,
# recording translator, browser stand-in).
add_library(TestSupportQt STATIC modal_answerer.cpp modal_answerer.h recording_translator.h url_catcher.h)
set_target_properties(TestSupportQt PROPERTIES AUTOMOC ON)
target_include_directories(TestSupportQt PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(TestSupportQt PUBLIC trovix_options TestSupport Qt5::Widgets Qt5::Test TestSanitizerOptions)

# TestQtMain: the main of a folder's Qt Test program (trovix_add_qtest), which
# runs the test named on its command line without the programs' own settings
# in the environment.
add_library(TestQtMain OBJECT qtest_main.cpp qtest_main.h)
target_include_directories(TestQtMain PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(TestQtMain PUBLIC trovix_options TestSupport Qt5::Test)
