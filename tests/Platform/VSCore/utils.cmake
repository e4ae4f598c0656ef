trovix_add_gtest(vscore_utils_test
  SOURCES
    utils/entity_id_test.cpp
    utils/env_clock_test.cpp
    utils/file_test.cpp
    utils/misc_test.cpp
    utils/strings_test.cpp
    utils/task_pool_test.cpp
    utils/template_engine_test.cpp
    utils/url_test.cpp
  LIBS PlatformVSCore JsonCpp::JsonCpp FileCalls)
