trovix_add_gtest(LibUtilsTest
  SOURCES
    udp/udp_sender_test.cpp
  LIBS LibUtils)
