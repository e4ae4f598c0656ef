// The rules behind the values of the application settings dialog that need
// no screen: the language table, the cloud API address that follows the
// encryption option, the local-view password, the optional tabs, and how the
// archive manager's result becomes the dialog's settings.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "config/ApplicationSettings.h"

namespace trovix {

// The interface languages in the order of the language list.
constexpr int kLanguageCount = 12;
// The code of the entry at the index; "en" for an index outside the list.
QString LanguageCodeAt(int index);
// The first entry whose code is the code (letter case counts); 0 ("en") when none is.
int LanguageIndexOf(const QString& code);

// The cloud API address after the encryption option was set: the built-in
// address with "https" (secure) or "http", unless the configuration names an
// address of its own, which stays.
QString CollectApiUrl(const QString& configured, bool secure);

// A port typed in the dialog: an unsigned decimal number; 0 when the text is
// none.
std::uint32_t PortFromText(const QString& text);

// The stored form of a local-view password: its MD5 digest as 32 lower-case
// hexadecimal digits.
std::string LocalViewPasswordHash(const QString& password);
// True when no password is set: no digest, or the digest of the empty text.
bool IsPasswordUnset(const std::string& hash);
// Whether the server has a local-view password to start the local view with:
// the stored hash, or, where none is stored, a password an older file keeps
// in the clear. Without one the server keeps the local view off.
bool HasLocalViewPassword(const ApplicationSettings::LocalView& view);

// Which of the optional tabs the dialog keeps on a build for the architecture
// ("x86_64", ...), with or without analytics modules. Other architectures
// have no local event storage but keep the analytics tab.
struct SettingsTabs {
  bool localEvents = false;
  bool analytics = false;
};
SettingsTabs OptionalSettingsTabs(const std::string& architecture, bool hasAnalyticsModules);

// Takes the local archive manager's settings into the dialog's settings and
// returns the archive the General page shows as default from then on: the
// manager's first default archive, else a plain record that is switched off.
// The webcam recording values move with the default flag from the default
// archive of `given` (the settings the manager was opened with), whose own
// values then return to theirs and whose event log is switched off; the new
// default takes the event log values given. The manager's archives, archive
// ids, IP cameras and webcams replace the dialog's; its DVR/NVRs do not.
ApplicationSettings::Archive TakeArchiveManagerSettings(ApplicationSettings& edited, const ApplicationSettings& given,
                                                        const ApplicationSettings& managed, bool useEventLog,
                                                        std::uint32_t maxEventLogSize);

}  // namespace trovix
