# Replaces fsync and rename: a program of its own.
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

# The dynamic loader's helper, with a library of its own to load.
add_library(loaded_library_fixture SHARED utils/loaded_library_fixture.cpp)
target_link_libraries(loaded_library_fixture PRIVATE trovix_options)
trovix_add_gtest(PlatformVSCoreTest
  SOURCES utils/loaded_library_test.cpp
  LIBS PlatformVSCore)
target_compile_definitions(PlatformVSCoreTest PRIVATE
  LOADED_LIBRARY_FIXTURE="$<TARGET_FILE:loaded_library_fixture>")
add_dependencies(PlatformVSCoreTest loaded_library_fixture)
