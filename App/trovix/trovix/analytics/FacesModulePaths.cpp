/*
 * Supplies default places for the faces module and replaces configured ones that are not found on
 * this machine. The resolvers do the checking, and FixFacesModulePaths applies them to the JSON
 * object through ReadJsonPath. The fallback itself is returned untested.
 */
#include "analytics/FacesModulePaths.h"

#include <QDir>
#include <QFileInfo>

#include "analytics/AnalyticsJson.h"
#include "common/AppPaths.h"

namespace trovix {

QString DefaultFacesdkConfigPath() {
  return QDir::separator() + QStringLiteral("etc") + QDir::separator() + QStringLiteral("facesdk.ini");
}

QString ResolveFacesdkConfigPath(const QString& path) {
  const QString fallback = DefaultFacesdkConfigPath();
  if (path.isEmpty() || path == fallback) return fallback;
  if (QFileInfo::exists(path)) return path;
  // For a missing "/opt/sdk/my.ini" this tries "/opt/sdk/facesdk.ini" before falling back to the
  // file in /etc.
  const QString beside = QFileInfo(path).path() + QDir::separator() + QStringLiteral("facesdk.ini");
  if (QFileInfo::exists(beside)) return beside;
  return fallback;
}

QString DefaultOutputDirectory() { return GetDataDir(); }

QString ResolveOutputDirectory(const QString& dir) {
  const QString fallback = DefaultOutputDirectory();
  if (dir.isEmpty() || dir == fallback) return fallback;
  return QFileInfo(dir).isDir() ? dir : fallback;
}

QString DefaultFaceDatabasePath() {
  return GetDataDir() + QDir::separator() + QStringLiteral("automatic-face-database.db");
}

QString ReadJsonPath(const Json::Value& module, const std::string& key, PathResolver resolver) {
  return resolver(ReadJsonQString(module, key, QString()));
}

void FixFacesModulePaths(Json::Value& module) {
  // Needed because the subscript would turn a null into an object and so invent a module that was
  // not configured.
  if (!module.isObject()) return;
  module["output_directory"] = JsonText(ReadJsonPath(module, "output_directory", ResolveOutputDirectory));
  module["tevian_facesdk_config"] = JsonText(ReadJsonPath(module, "tevian_facesdk_config", ResolveFacesdkConfigPath));
}

}  // namespace trovix
