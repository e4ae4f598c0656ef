/*
 * Translates between stored settings and what the settings dialog shows or takes in, without
 * touching a widget. Most of the functions are small lookups that depend on their arguments alone
 * and fall back to a fixed value for input they don't know. The larger one,
 * TakeArchiveManagerSettings, merges two sets of settings into a third and keeps the webcam values
 * and the event log with whichever archive is the default.
 */
#include "appsettings/MainSettingsValues.h"

#include <iterator>

#include "appsettings/ArchiveRules.h"
#include "korvane_rest/client.h"
#include "platform/vscore/localview/local_view_password.h"

namespace trovix {

namespace {

// The position is the list index. A code too many does not compile, but one too few leaves a null
// entry at the end, so change the table together with kLanguageCount.
const char* const kLanguageCodes[kLanguageCount] = {"en", "es", "pt", "pt-br", "ru", "ja",
                                                    "de", "fr", "tr", "it",    "pl", "nl"};

}  // namespace

QString LanguageCodeAt(int index) {
  return QString::fromLatin1(index >= 0 && index < kLanguageCount ? kLanguageCodes[index] : kLanguageCodes[0]);
}

int LanguageIndexOf(const QString& code) {
  for (int index = 0; index < kLanguageCount; ++index) {
    // Whole codes are compared: "pt" gives 2 and "pt-br" 3, while "PT" falls through to 0.
    if (code == QLatin1String(kLanguageCodes[index])) return index;
  }
  return 0;
}

QString CollectApiUrl(const QString& configured, bool secure) {
  // Both built-in addresses are tested whatever `secure` says, since the configured one may date
  // from the opposite choice. The match is exact, so an address that differs in any character
  // counts as the user's own.
  const bool builtIn = configured.isEmpty() ||
                       configured == QString::fromStdString(korvane_rest::DefaultApiBaseUrl(true)) ||
                       configured == QString::fromStdString(korvane_rest::DefaultApiBaseUrl(false));
  return builtIn ? QString::fromStdString(korvane_rest::DefaultApiBaseUrl(secure)) : configured;
}

std::uint32_t PortFromText(const QString& text) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  // Letters, a minus number and a value beyond 32 bits give 0. The limit of 65535 is not applied
  // here; the Advanced tab's validator sets it.
  return ok ? value : 0;
}

std::string LocalViewPasswordHash(const QString& password) { return local_view::HashPassword(password.toStdString()); }

bool IsPasswordUnset(const std::string& hash) { return local_view::IsPasswordUnset(hash); }

bool HasLocalViewPassword(const ApplicationSettings::LocalView& view) {
  // A stored hash decides alone, even when it is that of the empty text. The clear password counts
  // only when the hash is empty.
  return view.passwordHash.empty() ? view.hasClearPassword : !IsPasswordUnset(view.passwordHash);
}

SettingsTabs OptionalSettingsTabs(const std::string& architecture, bool hasAnalyticsModules) {
  SettingsTabs tabs;
  if (architecture != "x86_64") {
    tabs.analytics = true;
  } else {
    tabs.localEvents = tabs.analytics = hasAnalyticsModules;
  }
  return tabs;
}

ApplicationSettings::Archive TakeArchiveManagerSettings(ApplicationSettings& edited, const ApplicationSettings& given,
                                                        const ApplicationSettings& managed, bool useEventLog,
                                                        std::uint32_t maxEventLogSize) {
  // Works on a copy, and `edited` is written only after the last read of `given`, so the two may
  // be the same object.
  ArchiveMap archives = managed.archives;
  ApplicationSettings::Archive shown;
  const utils::EntityId newId = FindDefaultArchiveId(archives);
  if (newId.IsValid()) {
    shown = archives.at(newId);
  } else {
    shown.useArchive = false;
  }
  const utils::EntityId oldId = FindDefaultArchiveId(given.archives);
  if (oldId.IsValid()) {
    const ApplicationSettings::Archive& old = given.archives.at(oldId);
    // From the old default, not from the manager's copy of the new one: the values belong to the
    // role of default archive, whichever archive holds it.
    shown.webcamVideoFormat = old.webcamVideoFormat;
    shown.webcamBitRate = old.webcamBitRate;
    shown.webcamFrameRate = old.webcamFrameRate;
    shown.webcamResolution = old.webcamResolution;
    const auto former = archives.find(oldId);
    // Not found when the manager removed the old default; then there is nothing to reset. When the
    // default did not change, this resets the very archive that is shown, and storing `shown`
    // below puts its values back.
    if (former != archives.end()) {
      const ApplicationSettings::Archive plain;
      former->second.webcamBitRate = plain.webcamBitRate;
      former->second.webcamFrameRate = plain.webcamFrameRate;
      former->second.webcamVideoFormat = plain.webcamVideoFormat;
      former->second.webcamResolution = plain.webcamResolution;
      former->second.useEventLog = false;
      former->second.maxEventLogSize = 0;
    }
  }
  shown.useEventLog = useEventLog;
  shown.maxEventLogSize = maxEventLogSize;
  edited.archives = std::move(archives);
  // Without a default there is no archive to store: an archive without an id would be one.
  if (shown.id.IsValid()) edited.archives[shown.id] = shown;
  edited.webCameras = managed.webCameras;
  edited.ipCameras = managed.ipCameras;
  edited.archiveIdGenerator = managed.archiveIdGenerator;
  return shown;
}

}  // namespace trovix
