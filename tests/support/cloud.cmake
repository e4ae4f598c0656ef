# TestSupportCloud: the fake cloud REST server and the virtual clock of the
# cloud client.
add_library(TestSupportCloud STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_cloud_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_clock.cpp)
target_include_directories(TestSupportCloud PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportCloud PUBLIC trovix_options TestSupport KorvaneRest JsonCpp::JsonCpp)
