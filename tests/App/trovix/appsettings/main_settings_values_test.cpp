// The rules behind the settings dialog's values: the language table, the
// cloud API address, the local-view password, the optional tabs and the
// archive manager's result.
#include <gtest/gtest.h>

#include "appsettings/MainSettingsValues.h"
#include "korvane_rest/client.h"
#include "platform/vscore/localview/local_view_password.h"
#include "platform/vscore/utils/md5.h"

namespace {

using trovix::TakeArchiveManagerSettings;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// The table is checked in both directions, so a code's position is part of the rule: "pt-br" is
// index 3 and index 3 is "pt-br". The loop runs to kLanguageCount, so a language added there needs
// its code at the same index here.
TEST(MainSettingsValues, LanguageTable) {
  const char* const codes[] = {"en", "es", "pt", "pt-br", "ru", "ja", "de", "fr", "tr", "it", "pl", "nl"};
  for (int index = 0; index < trovix::kLanguageCount; ++index) {
    EXPECT_EQ(trovix::LanguageCodeAt(index), QString::fromLatin1(codes[index]));
    EXPECT_EQ(trovix::LanguageIndexOf(QString::fromLatin1(codes[index])), index);
  }
  // Lookup is exact. "PT-BR" and "De" differ from table entries only in letter case, yet they fall
  // back to index 0, English, like an unknown or empty code.
  for (const char* unknown : {"PT-BR", "De", "xx", ""})
    EXPECT_EQ(trovix::LanguageIndexOf(QString::fromLatin1(unknown)), 0);
  // With twelve codes the last index is 11, so 12 is the first one past the end. An index outside
  // the table on either side gives "en".
  for (int outside : {-1, 12, 100}) EXPECT_EQ(trovix::LanguageCodeAt(outside), QStringLiteral("en"));
}

TEST(MainSettingsValues, OnlyTheBuiltInApiAddressFollowsTheEncryptionOption) {
  // The expected addresses come from DefaultApiBaseUrl itself. The two scheme checks stop the test
  // early if the addresses did not differ as assumed, since the cases below would then prove
  // nothing.
  const QString secure = QString::fromStdString(korvane_rest::DefaultApiBaseUrl(true));
  const QString plain = QString::fromStdString(korvane_rest::DefaultApiBaseUrl(false));
  ASSERT_TRUE(secure.startsWith(QStringLiteral("https://")));
  ASSERT_TRUE(plain.startsWith(QStringLiteral("http://")));
  const struct {
    QString configured;
    bool secure;
    QString collected;
  } cases[] = {
      {QString(), true, secure},
      {QString(), false, plain},
      {secure, false, plain},
      {plain, true, secure},
      {secure, true, secure},
      {QStringLiteral("http://127.0.0.1:9/api/"), true, QStringLiteral("http://127.0.0.1:9/api/")},
  };
  // An empty address or either built-in one gives way to the built-in address for the chosen
  // option, so secure with the option off becomes plain. Another address is returned as it was
  // typed, even an http one with encryption on.
  for (const auto& c : cases)
    EXPECT_EQ(trovix::CollectApiUrl(c.configured, c.secure), c.collected) << c.configured.toStdString();
}

TEST(MainSettingsValues, LocalViewPassword) {
  // Confirming an empty password sets none.
  EXPECT_EQ(trovix::LocalViewPasswordHash(QString()), "");
  const std::string stored = trovix::LocalViewPasswordHash(QString::fromUtf8("p\xC3\xA4ss"));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: 0 when the hash begins with the scheme name, npos otherwise.
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u) << stored;
  EXPECT_TRUE(local_view::VerifyPassword("p\xC3\xA4ss", stored));  // the UTF-8 bytes, as the browser sends them
  EXPECT_TRUE(trovix::IsPasswordUnset(""));
  // Besides the empty string, this one fixed value also counts as no password, so a check for
  // emptiness alone would not be enough.
  EXPECT_TRUE(trovix::IsPasswordUnset("d47674ac2c7e54972b55dccb0338e717"));
  EXPECT_FALSE(trovix::IsPasswordUnset(stored));
  EXPECT_FALSE(trovix::IsPasswordUnset(utils::Md5Hash("secret", true)));  // an older file's password
}

TEST(MainSettingsValues, OptionalTabsByArchitectureAndModules) {
  // Local events need both x86_64 and the modules. Analytics is missing only on x86_64 without the
  // modules, so "arm" shows it either way while never showing local events.
  const struct {
    const char* architecture;
    bool modules;
    bool localEvents;
    bool analytics;
  } cases[] = {{"x86_64", false, false, false},
               {"x86_64", true, true, true},
               {"aarch64", false, false, true},
               {"arm", true, false, true},
               {"unknown", false, false, true}};
  for (const auto& c : cases) {
    const trovix::SettingsTabs tabs = trovix::OptionalSettingsTabs(c.architecture, c.modules);
    EXPECT_EQ(tabs.localEvents, c.localEvents) << c.architecture << c.modules;
    EXPECT_EQ(tabs.analytics, c.analytics) << c.architecture << c.modules;
  }
}

// Archives 1 (default, with its own webcam and event-log values) and 2.
trovix::ApplicationSettings TwoArchives() {
  trovix::ApplicationSettings settings;
  for (int n : {1, 2}) {
    auto& archive = settings.archives[Id(n)];
    archive.id = Id(n);
    archive.isLocal = true;
    archive.name = QStringLiteral("Archive %1").arg(n);
    settings.archiveIdGenerator.AddId(Id(n));
  }
  auto& first = settings.archives[Id(1)];
  first.isDefault = true;
  // These values differ from the ones a former default is reset to (2048, 30, 1 and 0), so both a
  // move and a reset are visible in the tests.
  first.webcamBitRate = 512;
  first.webcamFrameRate = 10;
  first.webcamVideoFormat = 0;
  first.webcamResolution = 2;
  first.useEventLog = true;
  first.maxEventLogSize = 300;
  return settings;
}

TEST(MainSettingsValues, WebcamValuesMoveWithTheDefault) {
  const trovix::ApplicationSettings given = TwoArchives();
  trovix::ApplicationSettings managed = given;
  // The default moves from archive 1 to archive 2 in the managed copy only. The given copy keeps
  // the old default, and comparing the two is what reveals the move.
  managed.archives[Id(1)].isDefault = false;
  managed.archives[Id(2)].isDefault = true;
  managed.archives[Id(2)].path = QStringLiteral("/srv/two");
  trovix::ApplicationSettings::IpCamera moved;
  moved.archiveId = Id(2);
  managed.ipCameras.push_back(moved);
  managed.webCameras.emplace_back();
  managed.archiveIdGenerator.AddId(Id(9));
  trovix::ApplicationSettings edited = given;
  // The recorder exists only in the edited settings and the managed list is emptied, so copying
  // the managed settings wholesale would lose it.
  trovix::ApplicationSettings::Dvr dvr;
  dvr.name = QStringLiteral("kept");
  edited.dvrs.push_back(dvr);
  managed.dvrs.clear();

  // The call changes the edited settings in place and returns the default archive. The last two
  // arguments are the event-log switch and size for that archive.
  const trovix::ApplicationSettings::Archive shown = TakeArchiveManagerSettings(edited, given, managed, false, 42);
  EXPECT_EQ(shown.id, Id(2));
  EXPECT_EQ(shown.path, QStringLiteral("/srv/two"));
  EXPECT_EQ(shown.webcamBitRate, 512u);
  EXPECT_EQ(shown.webcamFrameRate, 10u);
  EXPECT_EQ(shown.webcamVideoFormat, 0);
  EXPECT_EQ(shown.webcamResolution, 2);
  // The event-log values do not travel with the webcam ones: archive 2 gets false and 42 from the
  // arguments, not true and 300 from archive 1.
  EXPECT_FALSE(shown.useEventLog);  // the dialog's controls
  EXPECT_EQ(shown.maxEventLogSize, 42u);
  const auto& former = edited.archives.at(Id(1));
  // Having handed its values on, archive 1 falls back to standard ones: bit rate 512 becomes 2048,
  // frame rate 10 becomes 30, and its event log is off with size 0.
  EXPECT_EQ(former.webcamBitRate, 2048u);
  EXPECT_EQ(former.webcamFrameRate, 30u);
  EXPECT_EQ(former.webcamVideoFormat, 1);
  EXPECT_EQ(former.webcamResolution, 0);
  EXPECT_FALSE(former.useEventLog);
  EXPECT_EQ(former.maxEventLogSize, 0u);
  // The moved values must reach the stored archive too, not just the returned copy.
  EXPECT_EQ(edited.archives.at(Id(2)).webcamBitRate, 512u);
  EXPECT_EQ(edited.ipCameras.size(), 1u);
  EXPECT_EQ(edited.webCameras.size(), 1u);
  EXPECT_TRUE(edited.archiveIdGenerator.HasId(Id(9)));
  ASSERT_EQ(edited.dvrs.size(), 1u);  // not the manager's
  EXPECT_EQ(edited.dvrs[0].name, QStringLiteral("kept"));
}

TEST(MainSettingsValues, AnUnchangedDefaultKeepsItsWebcamValues) {
  const trovix::ApplicationSettings given = TwoArchives();
  trovix::ApplicationSettings edited = given;
  // The same settings serve as given and managed, so the default has not moved and nothing may be
  // reset: 512 stays instead of turning into 2048.
  const trovix::ApplicationSettings::Archive shown = TakeArchiveManagerSettings(edited, given, given, true, 300);
  EXPECT_EQ(shown.id, Id(1));
  EXPECT_EQ(edited.archives.at(Id(1)).webcamBitRate, 512u);
  EXPECT_EQ(edited.archives.at(Id(1)).webcamResolution, 2);
  EXPECT_TRUE(edited.archives.at(Id(1)).useEventLog);
  EXPECT_EQ(edited.archives.at(Id(1)).maxEventLogSize, 300u);
}

TEST(MainSettingsValues, WithoutADefaultNothingIsStoredForIt) {
  trovix::ApplicationSettings given = TwoArchives();
  given.archives[Id(1)].isDefault = false;
  trovix::ApplicationSettings edited = given;
  const trovix::ApplicationSettings::Archive shown = TakeArchiveManagerSettings(edited, given, given, true, 5);
  EXPECT_FALSE(shown.id.IsValid());
  EXPECT_FALSE(shown.useArchive);
  // Looking up the missing default with operator[] would quietly add a third archive under an
  // invalid id. The size and the count both rule that out.
  EXPECT_EQ(edited.archives.size(), 2u);
  EXPECT_EQ(edited.archives.count(utils::EntityId()), 0u);
}

}  // namespace
