#include "AppPaths.h"

#include <QUuid>

#include "platform/vscore/file.h"

QString GetAppDir() {
  std::string dir = utils::GetProgramExeDir();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  return QString::fromStdString(dir);
}

QString GetAppFilePath(const QString& name) { return GetAppDir() + QLatin1Char('/') + name; }

QString GetResourcePrefix() { return QStringLiteral(":/trovix/app_resources"); }

QString GetResourcePath(const QString& name) { return GetResourcePrefix() + "/" + name; }

QString GetDataDir() {
  return QString::fromStdString(utils::GetHomeDirectory() + "/." + "KorvaneServer");
}

QString GetDataFilePath(const QString& name) { return GetDataDir() + QLatin1Char('/') + name; }

QString CreateUuidString() { return QUuid::createUuid().toString(); }
