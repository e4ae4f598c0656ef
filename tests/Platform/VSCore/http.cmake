trovix_add_gtest(PlatformVSCoreHttpTest
  SOURCES http/http_engine_test.cpp
  LIBS PlatformVSCoreHttp)
