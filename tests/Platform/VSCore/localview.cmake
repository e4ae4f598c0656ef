# The local view: its password, request rules and service on loopback.
trovix_add_gtest(PlatformVSCoreLocalViewTest
  SOURCES
    localview/http_rules_test.cpp
    localview/local_view_password_test.cpp
    localview/local_view_service_test.cpp
  LIBS PlatformVSCoreLocalView PlatformVSCoreLocalViewPassword PlatformVSCore Boost::headers OpenSSL::SSL
       OpenSSL::Crypto JsonCpp::JsonCpp)
target_include_directories(PlatformVSCoreLocalViewTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/VSCore/localview/src)
