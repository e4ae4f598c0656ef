/*
 * Derives file locations from two roots, the executable's directory and the user's home, by
 * chaining one function onto the next, so a change to GetAppDir or DataDirUtf8 moves the paths
 * built on it. EnterDataDir and SetupCaFileEnv change the current directory and the environment,
 * which belong to the whole process.
 */
#include "common/AppPaths.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>

#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/file.h"

namespace trovix {

namespace {

std::string DataDirUtf8() { return utils::GetHomeDirectory() + "/." + "KorvaneServer"; }

}  // namespace

QString GetAppDir() {
  // One trailing slash is dropped because GetAppFilePath adds its own; for a program in "/" the
  // result is empty and "/" + name still comes out right.
  std::string dir = utils::GetProgramExeDir();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  return QString::fromStdString(dir);
}

QString GetAppFilePath(const QString& name) { return GetAppDir() + QLatin1Char('/') + name; }

QString GetResourcesDir() { return GetAppFilePath(QStringLiteral("Resources")); }

QString GetResourcesFilePath(const QString& name) { return GetResourcesDir() + QLatin1Char('/') + name; }

QString GetCaFilePath() { return GetResourcesFilePath(QStringLiteral("cacert.pem")); }

QString GetResourcePrefix() { return QStringLiteral(":/trovix/app_resources"); }

QString GetResourcePath(const QString& name) { return GetResourcePrefix() + QLatin1Char('/') + name; }

QString GetDataDir() { return QString::fromStdString(DataDirUtf8()); }

QString GetDataFilePath(const QString& name) { return GetDataDir() + QLatin1Char('/') + name; }

QString GetLegacyIniPath() { return GetDataFilePath(QStringLiteral("KorvaneServer.ini")); }

QString GetConfigPath() { return GetDataFilePath(QStringLiteral("videoserverd.config")); }

bool EnterDataDir() {
  const std::string dir = DataDirUtf8();
  utils::MakeDirectory(dir);  // fails harmlessly when the directory exists
  utils::FileStatus status;
  // The status decides, not the result of MakeDirectory, so an existing directory passes and a
  // plain file of that name is refused.
  if (!utils::GetStatus(dir, &status) || status.type != utils::kFileTypeDirectory) return false;
  return utils::SetCurrentDir(dir);
}

QString BackupFile(const QString& path, bool move) {
  const QString target = path + QDateTime::currentDateTime().toString(QStringLiteral("'.'yyyyMMddhhmmsszzz"));
  // Neither Qt call overwrites an existing target, so a second backup in the same millisecond
  // fails.
  const bool done = move ? QFile::rename(path, target) : QFile::copy(path, target);
  return done ? target : QString();
}

void SetupCaFileEnv() {
  const QString path = GetCaFilePath();
  QFile file(path);
  // Opening is the test for readability; the destructor closes the file.
  if (!file.open(QIODevice::ReadOnly)) return;
  std::string current;
  utils::GetEnv("KORVANE_OPENSSL_CA_FILE", &current);
  if (current.empty()) utils::SetEnv("KORVANE_OPENSSL_CA_FILE", path.toStdString());
}

QString CreateUuidString() { return QUuid::createUuid().toString(); }

}  // namespace trovix
