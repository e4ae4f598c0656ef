// Locations, the data directory, time-stamped backups, the CA-file default and
// the URL texts of the camera dialogs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

#include <fstream>

#include "common/AppPaths.h"
#include "common/UrlDisplay.h"
#include "env_guard.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace {

class ProgramDir {
 public:
  explicit ProgramDir(const std::string& dir) { utils::SetProgramExeDirForTesting(dir); }
  ~ProgramDir() { utils::SetProgramExeDirForTesting(std::string()); }
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The names in the directory that start with the prefix.
QStringList EntriesStartingWith(const QString& dir, const QString& prefix) {
  return QDir(dir).entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

TEST(AppPaths, LocationsNextToTheProgramAndInTheDataDirectory) {
  const ProgramDir program("/opt/kv/bin");
  const test_support::EnvGuard home("HOME", std::string("/home/ü"));
  EXPECT_EQ(trovix::GetAppDir(), QStringLiteral("/opt/kv/bin"));
  EXPECT_EQ(trovix::GetAppFilePath(QStringLiteral("serverctl.sh")), QStringLiteral("/opt/kv/bin/serverctl.sh"));
  EXPECT_EQ(trovix::GetResourcesDir(), QStringLiteral("/opt/kv/bin/Resources"));
  EXPECT_EQ(trovix::GetResourcesFilePath(QStringLiteral("trovix_de.qm")),
            QStringLiteral("/opt/kv/bin/Resources/trovix_de.qm"));
  EXPECT_EQ(trovix::GetCaFilePath(), QStringLiteral("/opt/kv/bin/Resources/cacert.pem"));
  EXPECT_EQ(trovix::GetResourcePath(QStringLiteral("webcam_add.png")),
            QStringLiteral(":/trovix/app_resources/webcam_add.png"));
  EXPECT_EQ(trovix::GetDataDir(), QString::fromUtf8("/home/ü/.KorvaneServer"));
  EXPECT_EQ(trovix::GetDataFilePath(QStringLiteral("uniq.txt")), QString::fromUtf8("/home/ü/.KorvaneServer/uniq.txt"));
  EXPECT_EQ(trovix::GetLegacyIniPath(), QString::fromUtf8("/home/ü/.KorvaneServer/KorvaneServer.ini"));
  EXPECT_EQ(trovix::GetConfigPath(), QString::fromUtf8("/home/ü/.KorvaneServer/videoserverd.config"));

  const ProgramDir root("/");
  EXPECT_EQ(trovix::GetAppDir(), QStringLiteral(""));
  EXPECT_EQ(trovix::GetAppFilePath(QStringLiteral("x")), QStringLiteral("/x"));
}

TEST(AppPaths, EnterDataDirCreatesAndEntersIt) {
  test_support::TempDir home;
  const std::string before = utils::GetCurrentDir();
  {
    const test_support::EnvGuard guard("HOME", home.Path());
    ASSERT_TRUE(trovix::EnterDataDir());
    EXPECT_EQ(utils::GetCurrentDir(), home.Path() + "/.KorvaneServer");
    EXPECT_TRUE(trovix::EnterDataDir());  // already there
    ASSERT_TRUE(utils::SetCurrentDir(before));
  }
  WriteText(home.File("file"), "x");
  {
    const test_support::EnvGuard homeIsAFile("HOME", home.File("file"));
    EXPECT_FALSE(trovix::EnterDataDir());
  }
  ASSERT_TRUE(utils::MakeDirectory(home.File("other")));
  WriteText(home.File("other/.KorvaneServer"), "not a directory");
  {
    const test_support::EnvGuard dataDirIsAFile("HOME", home.File("other"));
    EXPECT_FALSE(trovix::EnterDataDir());
  }
  EXPECT_EQ(utils::GetCurrentDir(), before);
}

TEST(AppPaths, BackupCopiesOrMovesToATimeStampedName) {
  test_support::TempDir dir;
  const QString path = Q(dir.File("videoserverd.config"));
  WriteText(dir.File("videoserverd.config"), "{}");
  ::chmod(dir.File("videoserverd.config").c_str(), 0600);
  const QRegularExpression stamped(QStringLiteral("^videoserverd\\.config\\.\\d{17}$"));

  trovix::BackupFile(path, false);
  QStringList copies = EntriesStartingWith(Q(dir.Path()), QStringLiteral("videoserverd.config."));
  ASSERT_EQ(copies.size(), 1);
  EXPECT_TRUE(stamped.match(copies[0]).hasMatch()) << copies[0].toStdString();
  EXPECT_TRUE(QFile::exists(path));
  struct stat status;
  ASSERT_EQ(::stat(dir.File(copies[0].toStdString()).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);  // the copy is as private as the file

  QFile::remove(Q(dir.Path()) + QStringLiteral("/") + copies[0]);
  trovix::BackupFile(path, true);
  copies = EntriesStartingWith(Q(dir.Path()), QStringLiteral("videoserverd.config."));
  ASSERT_EQ(copies.size(), 1);
  EXPECT_TRUE(stamped.match(copies[0]).hasMatch());
  EXPECT_FALSE(QFile::exists(path));

  trovix::BackupFile(path, true);  // a missing source: nothing happens
  EXPECT_EQ(EntriesStartingWith(Q(dir.Path()), QStringLiteral("videoserverd.config.")).size(), 1);
}

TEST(AppPaths, CaFileDefaultNeverReplacesTheUsersChoice) {
  test_support::TempDir dir;
  const ProgramDir program(dir.Path());
  const std::string ca = dir.File("Resources/cacert.pem");
  const auto caFile = [] {
    const char* value = std::getenv("KORVANE_OPENSSL_CA_FILE");
    return value ? std::string(value) : std::string("<unset>");
  };
  {
    const test_support::EnvGuard unset("KORVANE_OPENSSL_CA_FILE", std::nullopt);
    trovix::SetupCaFileEnv();  // no CA file yet
    EXPECT_EQ(caFile(), "<unset>");
  }
  ASSERT_TRUE(utils::MakeDirectory(dir.File("Resources")));
  WriteText(ca, "certificates");
  {
    const test_support::EnvGuard unset("KORVANE_OPENSSL_CA_FILE", std::nullopt);
    trovix::SetupCaFileEnv();
    EXPECT_EQ(caFile(), ca);
  }
  {
    const test_support::EnvGuard empty("KORVANE_OPENSSL_CA_FILE", std::string());
    trovix::SetupCaFileEnv();
    EXPECT_EQ(caFile(), ca);
  }
  {
    const test_support::EnvGuard chosen("KORVANE_OPENSSL_CA_FILE", std::string("/etc/ssl/mine.pem"));
    trovix::SetupCaFileEnv();
    EXPECT_EQ(caFile(), "/etc/ssl/mine.pem");
  }
}

TEST(UrlDisplay, PasswordsAreMaskedByteForByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"rtsp://admin:12345@10.0.0.7:554/stream", "rtsp://admin:*****@10.0.0.7:554/stream"},
      {"rtsp://admin:p%40ss@cam/x", "rtsp://admin:****@cam/x"},
      {"rtsp://admin@cam/x", "rtsp://admin@cam/x"},
      {"http://cam/x", "http://cam/x"},
      {"not a url", "not a url"},
      {"", ""},
      // Refused by the parser (a space, a bad port), masked all the same.
      {"rtsp://admin:p ss@cam/x y", "rtsp://admin:****@cam/x y"},
      {"rtsp://admin:p%40ss@cam:99999/x", "rtsp://admin:****@cam:99999/x"},
      {"admin:pw@cam name", "admin:**@cam name"},
      {"rtsp://admin@cam x", "rtsp://admin@cam x"},
      {"rtsp://cam x/a:b@c", "rtsp://cam x/a:b@c"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(trovix::HidePasswordInUrl(url), shown) << url;
}

TEST(UrlDisplay, AnEditedUrlGetsItsMaskedPasswordBack) {
  const std::string original = "rtsp://admin:p%40ss@cam:554/x";
  EXPECT_EQ(trovix::MaskPasswordForEditing(original), "rtsp://admin:****@cam:554/x");
  EXPECT_EQ(trovix::MaskPasswordForEditing("rtsp://admin@cam/x"), "rtsp://admin@cam/x");
  EXPECT_EQ(trovix::MaskPasswordForEditing("rtsp://cam/a:b@c"), "rtsp://cam/a:b@c");
  const std::vector<std::string> originals = {"rtsp://cam/other", original};
  const std::pair<const char*, const char*> cases[] = {
      {"rtsp://admin:****@cam2:554/y?q=1", "rtsp://admin:p%40ss@cam2:554/y?q=1"},  // mask kept, rest edited
      {"rtsp://root:****@cam:554/x", "rtsp://root:p%40ss@cam:554/x"},
      {"rtsp://admin:***@cam:554/x", "rtsp://admin:***@cam:554/x"},  // not the mask: a password typed
      {"rtsp://admin:new@cam:554/x", "rtsp://admin:new@cam:554/x"},
      {"rtsp://admin:@cam:554/x", "rtsp://admin:@cam:554/x"},
      {"rtsp://admin@cam:554/x", "rtsp://admin@cam:554/x"},
      {"", ""},
  };
  for (const auto& [edited, restored] : cases)
    EXPECT_EQ(trovix::RestoreMaskedPassword(edited, originals), restored) << edited;
  // The first original whose mask matches gives its password.
  EXPECT_EQ(trovix::RestoreMaskedPassword("rtsp://u:***@h/", {"rtsp://u:abc@h/", "rtsp://u:xyz@h/"}),
            "rtsp://u:abc@h/");
  EXPECT_EQ(trovix::RestoreMaskedPassword("rtsp://u:***@h/", {}), "rtsp://u:***@h/");
}

}  // namespace
