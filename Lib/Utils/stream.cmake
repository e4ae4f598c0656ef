# Daxo packets, console input, network interfaces.
list(APPEND LIBUTILS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/utils/console_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utils/daxo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utils/network_interfaces.cpp)
list(APPEND LIBUTILS_LIBS
  PlatformVSCoreNet
  PlatformVSCore
  UlxLogFront
  JsonCpp::JsonCpp)
