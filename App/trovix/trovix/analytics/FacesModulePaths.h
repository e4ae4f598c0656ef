// The places the faces analytics module keeps in its JSON object: its output
// directory ("output_directory"), the face SDK's configuration file
// ("tevian_facesdk_config") and its automatic face database. A configuration
// made on another machine (restored from the cloud, for instance) names
// places that need not exist here; these functions give the defaults and put
// a place that exists here in the stead of one that does not. They test the
// file system synchronously and keep no state.
#pragma once

#include <QString>

#include <json/value.h>

#include <string>

namespace trovix {

// /etc/facesdk.ini.
QString DefaultFacesdkConfigPath();
// The configured file when something exists there; else "facesdk.ini" in its
// directory when that exists; else the default. An empty path and the
// default itself give the default without a look at the disk.
QString ResolveFacesdkConfigPath(const QString& path);

// The per-user data directory.
QString DefaultOutputDirectory();
// The configured directory when it is one; else (empty, missing, a file) the
// default.
QString ResolveOutputDirectory(const QString& dir);

// "automatic-face-database.db" in the per-user data directory.
QString DefaultFaceDatabasePath();

using PathResolver = QString (*)(const QString& path);

// The module's path member (empty when missing or no text) through the
// resolver.
QString ReadJsonPath(const Json::Value& module, const std::string& key, PathResolver resolver);

// Rewrites "output_directory" and "tevian_facesdk_config" of a faces module
// object so that they exist here (both are written, also when they were
// missing); every other member stays. A value that is no object (null
// included) is left as it is.
void FixFacesModulePaths(Json::Value& module);

}  // namespace trovix
