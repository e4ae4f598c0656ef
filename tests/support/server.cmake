# TestSupportServer: the journal of a simulated media core (its calls, bus
# posts, active-configuration hooks and log lines in one order).
add_library(TestSupportServer STATIC ${CMAKE_CURRENT_LIST_DIR}/core_journal.cpp)
target_include_directories(TestSupportServer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportServer PUBLIC trovix_options TestSupport VideoServerLite
  PlatformVSCoreMedia JsonCpp::JsonCpp)
