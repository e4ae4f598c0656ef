// TLS trust settings and their environment, device identity, version texts
// and the device-information JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "build_info/build_info.h"
#include "loader_test.h"
#include "log_capture.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/tls_identity.h"

namespace {

using test_support::ParseJson;
using video_server_lite::Settings;

using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;

// Checks how trust settings and device identity are settled between the JSON configuration and the
// environment, and the version and device texts built from them. The two go opposite ways: trust
// settings are written from the configuration into the environment where it has no say yet, while
// identity values in the environment override the configuration. The tables set a row's variables
// through guards, call the function under test and compare the settings, the variables or the
// text. The environment belongs to the whole process, so the guards must stay alive until a row's
// checks are done. Get() keeps an unset variable apart from an empty one, which several rows rely
// on.
std::optional<std::string> Get(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

using TlsAndIdentity = server_test::LoaderTest;

// Sets the variables for as long as the guards live.
std::vector<std::unique_ptr<test_support::EnvGuard>> SetEnv(const Env& values) {
  // The caller has to keep the returned vector in a named variable. If it were dropped, the guards
  // would end at once and the code under test would not see the values. An entry of nullopt makes
  // the variable unset.
  std::vector<std::unique_ptr<test_support::EnvGuard>> guards;
  for (const auto& value : values)
    guards.push_back(std::make_unique<test_support::EnvGuard>(value.first, value.second));
  return guards;
}

TEST_F(TlsAndIdentity, TrustSettingsReachTheEnvironmentUnlessItSaysOtherwise) {
  // The doubled and trailing slashes are deliberate: "/etc//ca.pem" must arrive as "/etc/ca.pem"
  // and "/etc/certs/" as "/etc/certs", so the paths are normalised on the way.
  const std::string system = R"({"system": {"certFile": "/etc//ca.pem", "certDirectory": "/etc/certs/",
      "strictCertVerification": true, "suppressCertVerification": true}})";
  // switchedOff is the expected return value: true when this very call turned verification off. In
  // the second row the suppress variable is "1" beforehand, so the call changes nothing there and
  // returns false. In the last two rows it starts unset, so the result is true although the rows
  // look at other variables. The after list names only the variables a row checks.
  const struct {
    const char* what;
    Env before;
    Env after;
    bool switchedOff;
  } cases[] = {
      {"empty environment",
       {},
       {{"KORVANE_OPENSSL_CA_FILE", "/etc/ca.pem"},
        {"KORVANE_OPENSSL_CA_PATH", "/etc/certs"},
        {"KORVANE_OPENSSL_STRICT_CA_VERIFICATION", "1"},
        {"KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", "1"}},
       true},
      {"values already set win",
       {{"KORVANE_OPENSSL_CA_FILE", "/mine.pem"},
        {"KORVANE_OPENSSL_CA_PATH", "/mine"},
        {"KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", "1"}},
       {{"KORVANE_OPENSSL_CA_FILE", "/mine.pem"},
        {"KORVANE_OPENSSL_CA_PATH", "/mine"},
        {"KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", "1"}},
       false},
      {"a flag set to 0 is switched on",
       {{"KORVANE_OPENSSL_STRICT_CA_VERIFICATION", "0"}},
       {{"KORVANE_OPENSSL_STRICT_CA_VERIFICATION", "1"}},
       true},
      {"empty values count as unset",
       {{"KORVANE_OPENSSL_CA_FILE", ""}},
       {{"KORVANE_OPENSSL_CA_FILE", "/etc/ca.pem"}},
       true},
  };
  for (const auto& c : cases) {
    // All four variables are cleared before the row's own are set, so values from outside cannot
    // decide a row. The order matters at the end too: guards are destroyed in reverse, the row's
    // first and these last, which also covers variables that the export wrote but the row never
    // named.
    const auto cleared = SetEnv({{"KORVANE_OPENSSL_CA_FILE", std::nullopt},
                                 {"KORVANE_OPENSSL_CA_PATH", std::nullopt},
                                 {"KORVANE_OPENSSL_STRICT_CA_VERIFICATION", std::nullopt},
                                 {"KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", std::nullopt}});
    const auto guards = SetEnv(c.before);
    Settings settings;
    video_server_lite::ReadSystemTlsSettings(ParseJson(system), settings);
    const Settings read = settings;
    EXPECT_EQ(video_server_lite::ExportTlsSettingsToEnv(settings), c.switchedOff) << c.what;
    // The export leaves the settings as they were read, even where the environment's value won.
    EXPECT_EQ(settings, read) << c.what;
    for (const auto& value : c.after) EXPECT_EQ(Get(value.first), value.second) << c.what << " " << value.first;
  }
}

TEST_F(TlsAndIdentity, ReadingTheTrustSettings) {
  Settings settings;
  video_server_lite::ReadSystemTlsSettings(ParseJson(R"({"system": {}})"), settings);
  EXPECT_EQ(settings.system.certFile, "");  // no cacert.pem next to the test program
  // With nothing configured there is nothing to export: the call returns false and the variable
  // stays unset instead of becoming empty.
  EXPECT_FALSE(video_server_lite::ExportTlsSettingsToEnv(settings));
  EXPECT_EQ(Get("KORVANE_OPENSSL_CA_FILE"), std::nullopt);

  // A key missing from the document keeps the earlier value, while a key that is present replaces
  // it, even with false. So certFile survives the next read and strictCertVerification goes from
  // true to false.
  settings.system.certFile = "/kept.pem";
  settings.system.strictCertVerification = true;
  video_server_lite::ReadSystemTlsSettings(ParseJson(R"({"system": {"strictCertVerification": false}})"), settings);
  EXPECT_EQ(settings.system.certFile, "/kept.pem");
  EXPECT_FALSE(settings.system.strictCertVerification);
  // A null document is accepted and changes nothing.
  video_server_lite::ReadSystemTlsSettings(ParseJson(R"(null)"), settings);
  EXPECT_EQ(settings.system.certFile, "/kept.pem");
}

TEST_F(TlsAndIdentity, SwitchingVerificationOffWarnsOncePerLoad) {
  const std::string config = dir_.File("suppress.config");
  FILE* file = std::fopen(config.c_str(), "w");
  std::fputs(R"({"system": {"suppressCertVerification": true}, "logging": {"path": "server.log"}})", file);
  std::fclose(file);
  Settings settings;
  std::shared_ptr<video_server_lite::ActiveConfig> active;
  video_server_lite::LoadConfig(config, "", active, settings);
  EXPECT_EQ(Get("KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION"), std::optional<std::string>("1"));
  // A second load finds verification off already and exports nothing.
  video_server_lite::LoadConfig(config, "", active, settings);
  // The log is flushed before its file is read, as lines still held back would make the search
  // fail or hide a repeated warning.
  ulxlog::LogCore::Get().Flush();
  const std::string log = test_support::ReadFile(dir_.File("server.log"));
  const std::string warning = "\"suppressCertVerification\" of \"system\" switched verification off";
  const auto first = log.find(warning);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("WARN"), std::string::npos);
  // The search resumes one character after the first hit, so any further hit is a second warning,
  // which the second load must not give.
  EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log;

  test_support::LogCapture capture;
  // The loads above left the variable at "1", and with that the next call would have nothing to
  // switch off and would not warn. Unsetting it makes the warning due again, this time from the
  // function that takes only the document.
  test_support::EnvGuard off("KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", std::nullopt);
  video_server_lite::ApplyTlsSettingsFromConfig(ParseJson(R"({"system": {"suppressCertVerification": true}})"));
  EXPECT_TRUE(capture.Contains(warning));
}

TEST_F(TlsAndIdentity, ExportingAConfigurationValue) {
  test_support::EnvGuard guard("TROVIX_TEST_EXPORT", std::nullopt);
  const Json::Value section = ParseJson(R"({"number": 30, "text": "on", "null": null})");
  EXPECT_FALSE(video_server_lite::ExportConfigValueToEnv(section, "missing", "TROVIX_TEST_EXPORT"));
  // A null value counts as missing: both return false and leave the variable unset.
  EXPECT_FALSE(video_server_lite::ExportConfigValueToEnv(section, "null", "TROVIX_TEST_EXPORT"));
  EXPECT_EQ(Get("TROVIX_TEST_EXPORT"), std::nullopt);
  EXPECT_TRUE(video_server_lite::ExportConfigValueToEnv(section, "text", "TROVIX_TEST_EXPORT"));
  // The value is exported as JSON text, not as a bare string, so "on" keeps its quotes and gains a
  // line end.
  EXPECT_EQ(Get("TROVIX_TEST_EXPORT"), std::optional<std::string>("\"on\"\n"));
  // True means that the section has a value, not that it was written. The variable is already set
  // by the line above, so the number 30 does not replace it.
  EXPECT_TRUE(video_server_lite::ExportConfigValueToEnv(section, "number", "TROVIX_TEST_EXPORT"));
  EXPECT_EQ(Get("TROVIX_TEST_EXPORT"), std::optional<std::string>("\"on\"\n"));
}

TEST_F(TlsAndIdentity, DeviceIdentity) {
  // The fields stand at the top level because ReadDeviceIdentity is given the section itself,
  // whereas ReadSystemTlsSettings takes a document with "system" inside.
  const std::string system = R"({"vendor": "File vendor", "deviceModel": "File model",
      "deviceSerialNumber": "F-1", "deviceSerialNumberFormat": "file", "firmwareVersion": "1.0"})";
  // The rows fix the order of the sources. The model comes from its own variable, then from the
  // camera tag, then from the file, but the tag is used only if the model variable is unset: set
  // to empty, it blocks the tag and the file's model is taken. The firmware version differs, as an
  // empty variable still wins over the file's "1.0".
  const struct {
    const char* what;
    Env env;
    const char *vendor, *model, *serial, *format, *firmware;
  } cases[] = {
      {"file only", {}, "File vendor", "File model", "F-1", "file", "1.0"},
      {"environment first, trimmed",
       {{"KORVANE_VENDOR", "  Env vendor "},
        {"KORVANE_DEVICE_MODEL", "\tM2\n"},
        {"KORVANE_DEVICE_SERIAL_NUMBER", "E-2"},
        {"KORVANE_DEVICE_SERIAL_NUMBER_FORMAT", "env"},
        {"KORVANE_FIRMWARE_VERSION", " 2.0 "}},
       "Env vendor",
       "M2",
       "E-2",
       "env",
       "2.0"},
      {"camera tag when the model is unset",
       {{"KORVANE_CAMERA_TAG", "Tag"}},
       "File vendor",
       "Tag",
       "F-1",
       "file",
       "1.0"},
      {"an empty model is not the camera tag's",
       {{"KORVANE_DEVICE_MODEL", ""}, {"KORVANE_CAMERA_TAG", "Tag"}},
       "File vendor",
       "File model",
       "F-1",
       "file",
       "1.0"},
      {"a set firmware version wins even when empty",
       {{"KORVANE_FIRMWARE_VERSION", ""}},
       "File vendor",
       "File model",
       "F-1",
       "file",
       ""},
  };
  for (const auto& c : cases) {
    // The guards end with each pass of the loop, so a row's variables do not reach the next row.
    const auto guards = SetEnv(c.env);
    Settings settings;
    video_server_lite::ReadDeviceIdentity(ParseJson(system), settings);
    EXPECT_EQ(settings.system.vendor, c.vendor) << c.what;
    EXPECT_EQ(settings.system.deviceModel, c.model) << c.what;
    EXPECT_EQ(settings.system.deviceSerialNumber, c.serial) << c.what;
    EXPECT_EQ(settings.system.deviceSerialNumberFormat, c.format) << c.what;
    EXPECT_EQ(settings.system.firmwareVersion, c.firmware) << c.what;
  }
}

TEST_F(TlsAndIdentity, VersionTextsAndDeviceInformation) {
  EXPECT_TRUE(std::regex_match(video_server_lite::GetVersionString(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  EXPECT_EQ(video_server_lite::GetPlatformName(), "linux_server");
  // regex_match has to match the whole text, so nothing may follow the build type, not even a line
  // end. The day may be padded with a space, as in the compiler's __DATE__.
  EXPECT_TRUE(std::regex_match(video_server_lite::GetExtendedVersionInfo(),
                               std::regex(R"(\d+\.\d+\.\d+\.\d+ [0-9a-f]{40}\n)"
                                          R"(Build at: [A-Z][a-z]{2} [ 123]\d \d{4} \d\d:\d\d:\d\d\n)"
                                          R"(Build type: linux_server)")))
      << video_server_lite::GetExtendedVersionInfo();
  EXPECT_EQ(video_server_lite::GetProductName(), build_info::kProductName);
  EXPECT_FALSE(video_server_lite::GetProductName().empty());

  const std::string version = video_server_lite::GetVersionString();
  // The JSON is compared as exact text: no spaces, keys in alphabetical order and one line end.
  // Empty values are left out. An empty vendor argument falls back to KORVANE_VENDOR, but a given
  // one wins, so "Given" beats "V". A format without a serial number is dropped, as the third row
  // shows with "fmt".
  const struct {
    Env env;
    const char *vendor, *serial, *format;
    std::string json;
  } cases[] = {
      {{{"KORVANE_VENDOR", "V"}},
       "",
       "",
       "",
       R"({"app_version":")" + version +
           R"(","build_type":"linux_server","vendor":"V"})"
           "\n"},
      {{},
       "",
       "",
       "",
       R"({"app_version":")" + version +
           R"(","build_type":"linux_server"})"
           "\n"},
      {{},
       "",
       "",
       "fmt",
       R"({"app_version":")" + version +
           R"(","build_type":"linux_server"})"
           "\n"},
      {{{"KORVANE_VENDOR", "V"}},
       "Given",
       "SN1",
       "fmt",
       R"({"app_version":")" + version +
           R"(","build_type":"linux_server","device_serial_number":"SN1","device_serial_number_format":"fmt","vendor":"Given"})"
           "\n"},
  };
  for (const auto& c : cases) {
    const auto guards = SetEnv(c.env);
    EXPECT_EQ(video_server_lite::MakeDeviceInfoJson(c.vendor, c.serial, c.format), c.json);
  }
}

TEST_F(TlsAndIdentity, ConnectionSettingsAlone) {
  Settings settings;
  // The list gets one camera beforehand and the document has two. A size of 1 at the end shows
  // that the cameras were neither read nor cleared, while the account, service, network and
  // certificate values were taken over.
  settings.cameras.resize(1);
  video_server_lite::ReadConnectionSettings(
      ParseJson(R"({"account": {"uin": 5}, "remote-service": {"port": 90}, "network": {"korvaneApiUrl": "u"},
                "system": {"certFile": "/c.pem"}, "cameras": [{}, {}]})"),
      settings);
  EXPECT_EQ(settings.account.uin, 5);
  EXPECT_EQ(settings.remoteService.port, 90);
  EXPECT_EQ(settings.network.korvaneApiUrl, "u");
  EXPECT_EQ(settings.system.certFile, "/c.pem");
  EXPECT_EQ(settings.cameras.size(), 1u);
}

}  // namespace
