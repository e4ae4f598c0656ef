# HTTP client.
list(APPEND LIBUTILS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/utils/http_client.cpp)
list(APPEND LIBUTILS_LIBS
  PlatformVSCoreHttp
  PlatformVSCoreNet
  PlatformVSCore
  UlxLogFront)
