# TestSupportAnalytics: a host of the Analytics tab that answers its requests
# for the camera record as the camera settings dialog does.
add_library(TestSupportAnalytics STATIC ${CMAKE_CURRENT_LIST_DIR}/analytics_tab_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analytics_tab_host.h)
target_include_directories(TestSupportAnalytics PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(TestSupportAnalytics PUBLIC trovix_options TrovixAnalyticsWidgets)
