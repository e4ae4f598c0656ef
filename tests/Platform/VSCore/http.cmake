trovix_add_gtest(PlatformVSCoreHttpTest
  SOURCES http/http_engine_test.cpp
  LIBS PlatformVSCoreHttp)
# Its own program: it replaces getaddrinfo to see the look-ups.
trovix_add_gtest(PlatformVSCoreReservedHostTest
  SOURCES http/reserved_host_test.cpp
  LIBS PlatformVSCoreHttp)
