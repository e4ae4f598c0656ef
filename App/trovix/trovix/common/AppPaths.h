// Where the executable, its resources and the per-user data live, and the
// small file services built on those places. Paths are built with "/" as
// separator; the location functions neither create nor check a file, keep no
// state and may be called from any thread.
#pragma once

#include <QString>

namespace trovix {

// The directory of the running executable, without a trailing "/".
QString GetAppDir();
// GetAppDir() + "/" + name.
QString GetAppFilePath(const QString& name);
// "Resources" next to the executable (translations, the CA file, the camera
// model dictionary).
QString GetResourcesDir();
QString GetResourcesFilePath(const QString& name);
// The program's own CA file: "cacert.pem" in the resources directory.
QString GetCaFilePath();
// The Qt resource prefix of the application's icons and images.
QString GetResourcePrefix();
// GetResourcePrefix() + "/" + name; an empty name gives the prefix and "/".
QString GetResourcePath(const QString& name);
// The per-user data directory: the home directory + "/.KorvaneServer".
QString GetDataDir();
// GetDataDir() + "/" + name.
QString GetDataFilePath(const QString& name);
// The legacy settings store "KorvaneServer.ini" in the data directory.
QString GetLegacyIniPath();
// The JSON configuration file "videoserverd.config" in the data directory.
QString GetConfigPath();

// Creates the data directory when missing and makes it the current
// directory. False, with nothing logged, when it cannot be created, is not a
// directory or cannot be entered.
bool EnterDataDir();

// Copies (move false) or moves the file to its name followed by "." and the
// local time as yyyyMMddhhmmsszzz (17 digits), and answers that name. Reports
// nothing else: a missing source or an existing target leaves both files as
// they were, and the answer is a null text.
QString BackupFile(const QString& path, bool move);

// Points the TLS library at the program's own CA file (KORVANE_OPENSSL_CA_FILE)
// when that file can be read and the user did not choose one.
void SetupCaFileEnv();

// A new random UUID in its braced text form.
QString CreateUuidString();

}  // namespace trovix
