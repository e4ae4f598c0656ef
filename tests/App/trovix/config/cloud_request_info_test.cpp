// The proxy description the desktop's cloud requests pass on.
#include <gtest/gtest.h>

#include <json/reader.h>

#include "common/ProductInfo.h"
#include "config/CloudRequestInfo.h"
#include "config_schema/device_identity.h"
#include "env_guard.h"

namespace {

TEST(CloudRequestInfo, ProxyDescriptionOnlyWhenTheProxyIsOn) {
  trovix::ApplicationSettings::HttpProxy proxy;
  proxy.host = QStringLiteral("proxy.test");
  proxy.port = 8080;
  proxy.login = QString::fromUtf8("jürgen");
  proxy.password = QString::fromUtf8("pä:ss@");
  EXPECT_EQ(trovix::MakeHttpProxyInfo(proxy), nullptr);

  proxy.useHttpProxy = true;
  const auto info = trovix::MakeHttpProxyInfo(proxy);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->host, "proxy.test");
  EXPECT_EQ(info->port, 8080);
  EXPECT_EQ(info->user, "j\xc3\xbcrgen");
  EXPECT_EQ(info->password, "p\xc3\xa4:ss@");

  proxy.host.clear();  // still a description, with an empty host
  const auto empty = trovix::MakeHttpProxyInfo(proxy);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->host, "");
}

TEST(CloudRequestInfo, DeviceInformationIsTheServersWithoutVendorOrSerialNumber) {
  test_support::EnvGuard vendor("KORVANE_VENDOR", std::nullopt);
  const std::string text = trovix::MakeDeviceInfoString();
  EXPECT_EQ(text, video_server_lite::MakeDeviceInfoJson("", "", ""));
  Json::Value info;
  ASSERT_TRUE(Json::Reader().parse(text, info));
  EXPECT_EQ(info.getMemberNames(), (std::vector<std::string>{"app_version", "build_type"}));

  // A vendor of the environment reaches the text.
  test_support::EnvGuard acme("KORVANE_VENDOR", "Acme");
  ASSERT_TRUE(Json::Reader().parse(trovix::MakeDeviceInfoString(), info));
  EXPECT_EQ(info["vendor"].asString(), "Acme");
}

// The desktop shows "3.12.0 Build 8172"; the cloud is told the same version,
// as "3.12.0.8172", by the desktop and by the server.
TEST(CloudRequestInfo, TheVersionToldIsTheOneTheDesktopShows) {
  const std::string shown = trovix::kVersionText;
  const std::string build = shown.substr(shown.rfind(' ') + 1);
  EXPECT_EQ(shown, std::to_string(trovix::kVersionMajor) + "." + std::to_string(trovix::kVersionMinor) + "." +
                       std::to_string(trovix::kVersionBugfix) + " Build " + build);
  const std::string told = std::to_string(trovix::kVersionMajor) + "." + std::to_string(trovix::kVersionMinor) + "." +
                           std::to_string(trovix::kVersionBugfix) + "." + build;
  Json::Value info;
  ASSERT_TRUE(Json::Reader().parse(trovix::MakeDeviceInfoString(), info));
  EXPECT_EQ(info["app_version"].asString(), told);
  EXPECT_EQ(video_server_lite::GetVersionString(), told);
}

}  // namespace
