trovix_add_gtest(LibUtilsUdpTest
  SOURCES
    udp/udp_sender_test.cpp
  LIBS LibUtils)
