// Who the server is and which certificates it trusts: the TLS trust
// settings and their environment variables, the device identity, the version
// texts and the device-information JSON of the account-linking requests.
#pragma once

#include <json/value.h>

#include <string>

#include "config_schema/device_identity.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {

// ":cacert.pem" or ":Resources/cacert.pem" (":" is the program's
// directory), normalised: the first that opens; empty when neither does.
std::string FindCaCertFile();

// The document's "system" keys "certDirectory", "strictCertVerification",
// "suppressCertVerification" and "certFile" (each only when present; without
// "certFile" the file FindCaCertFile finds, when it finds one).
void ReadSystemTlsSettings(const Json::Value& document, Settings& settings);
// Exports the trust settings to KORVANE_OPENSSL_CA_FILE, _CA_PATH,
// _STRICT_CA_VERIFICATION and _SUPPRESS_CA_VERIFICATION, where the variable
// does not already say so (a value already there wins). The settings are not
// changed. True when this call switched certificate verification off.
bool ExportTlsSettingsToEnv(const Settings& settings);
// Both on a default record, with the warning of WarnCertificateChecksOff
// when the export switched verification off.
void ApplyTlsSettingsFromConfig(const Json::Value& document);
// The one warning of a load that switched certificate verification off.
void WarnCertificateChecksOff();

// Sets the variable to the member's compact JSON text (Json::FastWriter: a
// string with its quotes, a trailing newline) when it is unset or empty.
// False when the member is null or missing.
bool ExportConfigValueToEnv(const Json::Value& section, const std::string& key, const std::string& variable);

// Vendor, device model, serial number and its format, firmware version: from
// the KORVANE_ environment variables, else from the "system" object; trimmed.
void ReadDeviceIdentity(const Json::Value& system, Settings& settings);

// The version, " ", the revision, "\nBuild at: ", date " " time, "\nBuild
// type: " and the platform name.
std::string GetExtendedVersionInfo();
std::string GetProductName();

}  // namespace video_server_lite
