trovix_add_gtest(LibUtilsTest
  SOURCES http/http_client_test.cpp
  LIBS LibUtils)
