list(APPEND LIBUTILS_SOURCES
  utils/file_security.cpp
  utils/json_file.cpp
  utils/json_helpers.cpp
  utils/json_merge.cpp
  utils/json_text.cpp)
list(APPEND LIBUTILS_LIBS PlatformVSCore UlxLogFront JsonCpp::JsonCpp)
