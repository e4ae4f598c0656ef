# Loopback HTTP(S) server, HTTP proxy and test certificates.
target_sources(TestSupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/http_test_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_test_proxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_test_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_certificates.cpp)
target_link_libraries(TestSupport PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
