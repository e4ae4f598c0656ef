trovix_add_gtest(LibUtilsHttpTest
  SOURCES http/http_client_test.cpp
  LIBS LibUtils)
