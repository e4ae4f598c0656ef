# TestSupportServiceScripts: fake service scripts next to a fake program
# directory, and a fake pkexec on PATH.
add_library(TestSupportServiceScripts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_service_scripts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_service_scripts.h)
target_compile_definitions(TestSupportServiceScripts PRIVATE TROVIX_TEST_SUPPORT_DIR="${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(TestSupportServiceScripts PUBLIC TestSupport PRIVATE PlatformVSCore)
