#include "attach/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_guard.h"
#include "json_text.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/url.h"

namespace {

using korvane_rest::attach::ServerSettings;
using korvane_rest::attach::Settings;
using test_support::ParseJson;

utils::StringPairList Decode(const std::string& form) {
  utils::StringPairList pairs;
  EXPECT_TRUE(utils::ParseQuery(form, &pairs)) << form;
  return pairs;
}

ServerSettings Server(std::int64_t uin, const std::string& password, const std::string& login,
                      const std::string& name = "") {
  ServerSettings server;
  server.uin = uin;
  server.password = password;
  server.login = login;
  server.name = name;
  return server;
}

TEST(AttachForm, IdentityAndDevicePairsInOrder) {
  Settings plain;
  plain.buildType = "rel";
  plain.appVersion = "1.0";
  const std::string extra = "{\"app_version\":\"1.0\",\"build_type\":\"rel\"}\n";
  Settings full = plain;
  full.serialNumber = "SN1";
  full.serialNumberFormat = "fmt";
  full.hwId = "hw-1";
  ServerSettings withInstance = Server(0, "", "");
  withInstance.instanceId = "inst";
  const std::string fullExtra =
      "{\"app_version\":\"1.0\",\"build_type\":\"rel\",\"device_serial_number\":\"SN1\","
      "\"device_serial_number_format\":\"fmt\"}\n";

  struct Case {
    const char* name;
    Settings settings;
    std::string mac;
    ServerSettings server;
    bool hide;
    utils::StringPairList form;
  };
  const std::vector<Case> cases = {
      {"login wins over uin",
       plain,
       "",
       Server(42, "pw", "token-1", "Home"),
       false,
       {{"login", "token-1"}, {"name", "Home"}, {"extra", extra}}},
      {"login without name",
       plain,
       "",
       Server(0, "", "me@mail.test"),
       false,
       {{"login", "me@mail.test"}, {"extra", extra}}},
      {"uin with its password",
       plain,
       "aa:bb",
       Server(42, "pw", ""),
       false,
       {{"uin", "42"}, {"password", "pw"}, {"mac", "aa:bb"}, {"extra", extra}}},
      {"uin with an empty password",
       plain,
       "",
       Server(42, "", ""),
       false,
       {{"uin", "42"}, {"password", ""}, {"extra", extra}}},
      {"password hidden for the log",
       plain,
       "",
       Server(42, "pw", ""),
       true,
       {{"uin", "42"}, {"password", "*****"}, {"extra", extra}}},
      {"uin 0: no identity pair", plain, "aa:bb", Server(0, "pw", ""), false, {{"mac", "aa:bb"}, {"extra", extra}}},
      {"device pairs",
       full,
       "hw-1",
       withInstance,
       false,
       {{"mac", "hw-1"},
        {"extra", fullExtra},
        {"sn", "SN1"},
        {"sn_format", "fmt"},
        {"deviceId", "hw-1"},
        {"instanceId", "inst"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(korvane_rest::attach::MakeAttachForm(c.settings, c.mac, c.server, c.hide)), c.form);
  }
}

TEST(AttachForm, HardwareIdIsTheMacWhenNothingElseNamesOne) {
  EXPECT_EQ(vs_attach_utils::GetMacAddressForAttach("", "", "hw-1"), "hw-1");
  EXPECT_EQ(vs_attach_utils::GetMacAddressForAttach("lo", "00:11:22:33:44:55", "hw-1"), "00:11:22:33:44:55");
  EXPECT_EQ(vs_attach_utils::GetMacAddressForAttach("lo", "", "hw-1"), "00:00:00:00:00:00");
  EXPECT_EQ(vs_attach_utils::GetMacAddressForAttach("no-such-if0", "", "hw-1"), "");
}

TEST(AttachForm, ExtraTexts) {
  using vs_attach_utils::MakeAttachExtra;
  EXPECT_EQ(MakeAttachExtra("", "", "", "rel", "1.0"), "{\"app_version\":\"1.0\",\"build_type\":\"rel\"}\n");
  EXPECT_EQ(MakeAttachExtra("", "", "fmt", "rel", "1.0"), "{\"app_version\":\"1.0\",\"build_type\":\"rel\"}\n");
  EXPECT_EQ(MakeAttachExtra("Acme", "SN1", "", "", ""),
            "{\"app_version\":\"\",\"build_type\":\"\",\"device_serial_number\":\"SN1\","
            "\"vendor\":\"Acme\"}\n");
  EXPECT_EQ(MakeAttachExtra("Acme", "SN1", "fmt", "rel", "1.0"),
            "{\"app_version\":\"1.0\",\"build_type\":\"rel\",\"device_serial_number\":\"SN1\","
            "\"device_serial_number_format\":\"fmt\",\"vendor\":\"Acme\"}\n");
}

TEST(AttachSettings, ReadNetwork) {
  struct Case {
    const char* name;
    std::string config;
    bool result;
    std::string apiUrl;
    std::string proxyHost;
    utils::ConnectionMode mode;
  };
  // Every case starts from an API URL, a proxy and a mode set before.
  const std::vector<Case> cases = {
      {"no network: nothing changes", R"({"account": {}})", true, "https://old.test/", "old-proxy",
       utils::kConnectionModeIpv6},
      {"null document", "null", true, "https://old.test/", "old-proxy", utils::kConnectionModeIpv6},
      {"no korvaneApiUrl clears it", R"({"network": {}})", true, "", "old-proxy", utils::kConnectionModeIpv6},
      {"everything", R"({"network": {"korvaneApiUrl": "http://127.0.0.1:1/api/",
          "useHttpProxy": true, "httpProxyUrl": "http://u:p@proxy.test:3128",
          "connectionMode": "ipv4"}})",
       true, "http://127.0.0.1:1/api/", "proxy.test", utils::kConnectionModeIpv4},
      {"proxy off keeps the proxy", R"({"network": {"useHttpProxy": false,
          "httpProxyUrl": "http://proxy.test:3128"}})",
       true, "", "old-proxy", utils::kConnectionModeIpv6},
      {"proxy on with an empty URL keeps the proxy", R"({"network": {"useHttpProxy": true}})", true, "", "old-proxy",
       utils::kConnectionModeIpv6},
      {"unknown mode keeps the mode", R"({"network": {"connectionMode": "ipx"}})", true, "", "old-proxy",
       utils::kConnectionModeIpv6},
      {"bad API URL: the rest is still read", R"({"network": {"korvaneApiUrl": "not a url",
          "useHttpProxy": true, "httpProxyUrl": "http://proxy.test", "connectionMode": "any"}})",
       false, "https://old.test/", "proxy.test", utils::kConnectionModeAny},
      {"bad proxy URL", R"({"network": {"useHttpProxy": true, "httpProxyUrl": "http://:0"}})", false, "", "old-proxy",
       utils::kConnectionModeIpv6},
      {"useHttpProxy of the wrong type", R"({"network": {"useHttpProxy": "yes"}})", false, "", "old-proxy",
       utils::kConnectionModeIpv6},
      {"network not an object", R"({"network": 5})", false, "https://old.test/", "old-proxy",
       utils::kConnectionModeIpv6},
      {"document not an object", R"([1])", false, "https://old.test/", "old-proxy", utils::kConnectionModeIpv6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    ASSERT_TRUE(settings.SetApiUrl("https://old.test/"));
    settings.httpProxy.host = "old-proxy";
    settings.SetConnectionMode(utils::kConnectionModeIpv6);
    EXPECT_EQ(settings.ReadNetwork(ParseJson(c.config)), c.result);
    EXPECT_EQ(settings.GetApiUrl(), c.apiUrl);
    EXPECT_EQ(settings.GetHttpProxy().host, c.proxyHost);
    EXPECT_EQ(settings.GetConnectionMode(), c.mode);
  }
}

TEST(AttachSettings, ProxyUrlParts) {
  Settings settings;
  ASSERT_TRUE(settings.SetHttpProxy("http://user:secret@proxy.test:3128"));
  EXPECT_EQ(settings.GetHttpProxy().port, 3128);
  EXPECT_EQ(settings.GetHttpProxy().user, "user");
  EXPECT_EQ(settings.GetHttpProxy().password, "secret");
  ASSERT_TRUE(settings.SetHttpProxy(""));
  EXPECT_EQ(settings.GetHttpProxy().host, "");
  EXPECT_EQ(settings.GetHttpProxy().port, 0);
  EXPECT_EQ(settings.GetHttpProxy().password, "");
}

TEST(AttachSettings, ReadAccount) {
  struct Case {
    const char* name;
    std::string config;
    bool result;
    std::int64_t uin;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"uin and password", R"({"account": {"uin": 1234567890123, "password": "pw"}})", true, 1234567890123LL, "pw"},
      {"uin 0 leaves the password", R"({"account": {"uin": 0, "password": "pw"}})", true, 0, "old"},
      {"no account", R"({})", true, 0, "old"},
      {"uin without password", R"({"account": {"uin": 7}})", true, 7, ""},
      {"uin as text", R"({"account": {"uin": "7", "password": "pw"}})", false, 99, "old"},
      {"password of the wrong type", R"({"account": {"uin": 7, "password": []}})", false, 7, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings server = Server(99, "old", "");
    EXPECT_EQ(ServerSettings::ReadAccount(server, ParseJson(c.config)), c.result);
    EXPECT_EQ(server.uin, c.uin);
    EXPECT_EQ(server.password, c.password);
  }
}

TEST(AttachSettings, AccountJson) {
  const korvane_rest::attach::Account account{1234567890123LL, "pw", "Home", "me@mail.test"};
  const Json::Value json = AccountToJson(account);
  // (The reader gives a large number the unsigned type: compare the texts.)
  EXPECT_EQ(json.toStyledString(), ParseJson(R"({"uin": 1234567890123, "password": "pw", "email": "me@mail.test",
                      "serverName": "Home"})")
                                       .toStyledString());
  EXPECT_TRUE(json["uin"].isInt64());
}

TEST(AttachSettings, OptionOrEnvironment) {
  test_support::EnvGuard set("TROVIX_TEST_VENDOR", std::string("from-env"));
  EXPECT_EQ(vs_attach_utils::GetOptionOrEnv("given", "TROVIX_TEST_VENDOR"), "given");
  EXPECT_EQ(vs_attach_utils::GetOptionOrEnv("", "TROVIX_TEST_VENDOR"), "from-env");
  test_support::EnvGuard unset("TROVIX_TEST_VENDOR", std::nullopt);
  EXPECT_EQ(vs_attach_utils::GetOptionOrEnv("", "TROVIX_TEST_VENDOR"), "");
}

}  // namespace
