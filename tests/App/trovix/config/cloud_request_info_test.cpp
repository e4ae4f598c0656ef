// The proxy description the desktop's cloud requests pass on.
#include <gtest/gtest.h>

#include "config/CloudRequestInfo.h"

namespace {

TEST(CloudRequestInfo, ProxyDescriptionOnlyWhenTheProxyIsOn) {
  ApplicationSettings::HttpProxy proxy;
  proxy.host = "proxy.test";
  proxy.port = 8080;
  proxy.login = QString::fromUtf8("jürgen");
  proxy.password = QString::fromUtf8("pä:ss@");
  EXPECT_EQ(MakeHttpProxyInfo(proxy), nullptr);

  proxy.useHttpProxy = true;
  const auto info = MakeHttpProxyInfo(proxy);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->host, "proxy.test");
  EXPECT_EQ(info->port, 8080);
  EXPECT_EQ(info->user, "j\xc3\xbcrgen");
  EXPECT_EQ(info->password, "p\xc3\xa4:ss@");

  proxy.host.clear();  // still a description, with an empty host
  const auto empty = MakeHttpProxyInfo(proxy);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->host, "");
}

}  // namespace
