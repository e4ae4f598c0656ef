trovix_add_gtest(PlatformVSCoreTest
  SOURCES http/http_engine_test.cpp
  LIBS PlatformVSCoreHttp)
# What a process has loaded before and after its first request: a program of
# its own, so that no other test has made one before.
trovix_add_gtest(PlatformVSCoreHttpLoadingTest
  SOURCES http/curl_loading_test.cpp
  LIBS PlatformVSCoreHttp)
# Its own program: it replaces getaddrinfo to see the look-ups.
trovix_add_gtest(PlatformVSCoreReservedHostTest
  SOURCES http/reserved_host_test.cpp
  LIBS PlatformVSCoreHttp)
