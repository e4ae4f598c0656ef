/*
 * Carries certificate trust settings from the JSON document into a Settings record and from there
 * into environment variables, and fills the device identity the opposite way, environment first
 * and document second. ApplyTlsSettingsFromConfig chains the trust steps: read, export, then warn
 * if the export reports that verification was switched off. The environment is shared by the whole
 * process, so an export outlives the record it came from, and a repeated export finds its own
 * earlier values.
 */
#include "video_server_lite/tls_identity.h"

#include <json/writer.h>

#include "build_info/build_info.h"
#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "ulxlog/log.h"
#include "utils/json_helpers.h"
#include "video_server_lite/config_loader.h"

namespace video_server_lite {

namespace {

constexpr char kCaFileVariable[] = "KORVANE_OPENSSL_CA_FILE";
constexpr char kCaPathVariable[] = "KORVANE_OPENSSL_CA_PATH";
constexpr char kStrictVariable[] = "KORVANE_OPENSSL_STRICT_CA_VERIFICATION";
constexpr char kSuppressVariable[] = "KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION";

std::string EnvValue(const char* name) {
  std::string value;
  utils::GetEnv(name, &value);
  return value;
}

// The first non-empty path wins: a later call with another path leaves the variable as it is, and
// an empty path sets nothing.
void ExportPath(const char* variable, const std::string& path) {
  if (EnvValue(variable).empty() && !path.empty()) utils::SetEnv(variable, path);
}

// True only when this call made the change, so a second export of the same settings returns false.
// Any value other than "1", "0" included, is replaced when the flag is set; a false flag never
// clears the variable.
bool ExportFlag(const char* variable, bool flag) {
  if (EnvValue(variable) == "1" || !flag) return false;
  utils::SetEnv(variable, "1");
  return true;
}

}  // namespace

std::string FindCaCertFile() {
  for (const char* candidate : {":cacert.pem", ":Resources/cacert.pem"}) {
    const std::string path = utils::NormalizePath(candidate);
    if (IsExistingFile(path)) return path;
  }
  return std::string();
}

void ReadSystemTlsSettings(const Json::Value& document, Settings& settings) {
  const Json::Value& system = document.isObject() ? document["system"] : Json::Value::nullSingleton();
  Settings::System& target = settings.system;
  utils::ExtractSettingsF(system, "certDirectory", target.certDirectory, NormalizePathValue);
  utils::ExtractSettings(system, "strictCertVerification", target.strictCertVerification);
  utils::ExtractSettings(system, "suppressCertVerification", target.suppressCertVerification);
  // The search runs only when extraction reports no "certFile"; if it finds nothing, the record
  // keeps the value it had.
  if (!utils::ExtractSettingsF(system, "certFile", target.certFile, NormalizePathValue)) {
    const std::string found = FindCaCertFile();
    if (!found.empty()) target.certFile = found;
  }
}

bool ExportTlsSettingsToEnv(const Settings& settings) {
  ExportPath(kCaFileVariable, settings.system.certFile);
  ExportPath(kCaPathVariable, settings.system.certDirectory);
  // The result is dropped because callers are told only about suppression, which decides the
  // warning.
  ExportFlag(kStrictVariable, settings.system.strictCertVerification);
  return ExportFlag(kSuppressVariable, settings.system.suppressCertVerification);
}

void ApplyTlsSettingsFromConfig(const Json::Value& document) {
  Settings settings;
  ReadSystemTlsSettings(document, settings);
  if (ExportTlsSettingsToEnv(settings)) WarnCertificateChecksOff();
}

void WarnCertificateChecksOff() {
  ULX_WARN(vslite) << "TLS certificates are not verified: \"suppressCertVerification\" of "
                      "\"system\" switched verification off for this process";
}

bool ExportConfigValueToEnv(const Json::Value& section, const std::string& key, const std::string& variable) {
  // A section that is not an object is treated as null, so the lookup by key runs on objects only.
  const Json::Value& value = section.isObject() ? section[key] : Json::Value::nullSingleton();
  if (value.isNull()) return false;
  Json::FastWriter writer;
  utils::InitEnvIfNotSetOrEmpty(variable, writer.write(value));
  return true;
}

void ReadDeviceIdentity(const Json::Value& system, Settings& settings) {
  std::string vendor, model, serial, serialFormat, firmware;
  utils::GetEnv("KORVANE_VENDOR", &vendor);
  if (!utils::GetEnv("KORVANE_DEVICE_MODEL", &model)) utils::GetEnv("KORVANE_CAMERA_TAG", &model);
  utils::GetEnv("KORVANE_DEVICE_SERIAL_NUMBER", &serial);
  utils::GetEnv("KORVANE_DEVICE_SERIAL_NUMBER_FORMAT", &serialFormat);
  // Firmware falls back on GetEnv's result, the four texts below on being empty.
  if (!utils::GetEnv("KORVANE_FIRMWARE_VERSION", &firmware)) {
    utils::ExtractSettings(system, "firmwareVersion", firmware);
  }
  const struct {
    std::string& value;
    const char* key;
  } fallbacks[] = {{vendor, "vendor"},
                   {model, "deviceModel"},
                   {serial, "deviceSerialNumber"},
                   {serialFormat, "deviceSerialNumberFormat"}};
  // Each entry refers to a local above, so extraction writes straight into it. Trimming comes
  // later: a text of blanks counts as filled here and ends up empty.
  for (const auto& fallback : fallbacks) {
    if (fallback.value.empty()) utils::ExtractSettings(system, fallback.key, fallback.value);
  }
  Settings::System& target = settings.system;
  target.vendor = utils::TrimString(vendor);
  target.deviceModel = utils::TrimString(model);
  target.deviceSerialNumber = utils::TrimString(serial);
  target.deviceSerialNumberFormat = utils::TrimString(serialFormat);
  target.firmwareVersion = utils::TrimString(firmware);
}

// The "Build type" line shows the platform name, not the settings' buildType.
std::string GetExtendedVersionInfo() {
  return GetVersionString() + " " + build_info::kRevision + "\nBuild at: " + build_info::kDate + " " +
         build_info::kTime + "\nBuild type: " + GetPlatformName();
}

std::string GetProductName() { return build_info::kProductName; }

}  // namespace video_server_lite
