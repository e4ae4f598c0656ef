# Counts allocations: a program of its own.
trovix_add_gtest(LibUtilsStreamTest
  SOURCES
    stream/char_buffer_test.cpp
    stream/daxo_packet_test.cpp
    stream/daxo_transfer_test.cpp
    stream/console_input_test.cpp
    stream/network_interfaces_test.cpp
  LIBS LibUtils PlatformVSCoreNet AllocationTracker util)
