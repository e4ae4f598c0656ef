trovix_add_gtest(LibUtilsTest
  SOURCES
    json/file_security_test.cpp
    json/json_file_test.cpp
    json/json_helpers_test.cpp
    json/json_merge_test.cpp
    json/parallel_ranges_test.cpp
    json/json_text_test.cpp
  LIBS LibUtils)
