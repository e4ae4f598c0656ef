trovix_add_gtest(PlatformVSCoreTest
  SOURCES
    net/stream_socket_client_test.cpp
    net/cancel_condition_test.cpp
    net/net_utils_test.cpp
  LIBS PlatformVSCoreNet)
