# UDP syslog sender.
list(APPEND LIBUTILS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/utils/udp_sender.cpp)
list(APPEND LIBUTILS_LIBS
  PlatformVSCore)
