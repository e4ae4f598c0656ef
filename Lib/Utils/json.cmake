list(APPEND LIBUTILS_SOURCES
  utils/file_security.cpp
  utils/json_file.cpp
  utils/json_helpers.cpp
  utils/json_merge.cpp
  utils/json_text.cpp
  utils/parallel_ranges.cpp)
list(APPEND LIBUTILS_LIBS PlatformVSCore UlxLogFront JsonCpp::JsonCpp Threads::Threads)
