// Where the executable, its resources and the per-user data live. Paths are
// built with "/" as separator; nothing here creates or checks a file.
#pragma once

#include <QString>

// The directory of the running executable, without a trailing "/".
QString GetAppDir();
// GetAppDir() + "/" + name.
QString GetAppFilePath(const QString& name);
// The Qt resource prefix of the application's icons and images.
QString GetResourcePrefix();
// GetResourcePrefix() + "/" + name; an empty name gives the prefix and "/".
QString GetResourcePath(const QString& name);
// The per-user data directory: the home directory + "/.KorvaneServer".
QString GetDataDir();
// GetDataDir() + "/" + name.
QString GetDataFilePath(const QString& name);
// A new random UUID in its braced text form.
QString CreateUuidString();
