// The server's configuration loader: "videoserverd.config" (the file the
// desktop program writes) into Settings, section by section in a fixed
// order. A Lua active configuration may rewrite the document first; the TLS
// trust settings reach the environment and the logging follows the file.
// The caller's record changes only when everything succeeded.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "utils/json_helpers.h"
#include "video_server_lite/active_config.h"
#include "video_server_lite/settings.h"
#include "video_server_lite/video_server_error.h"

namespace video_server_lite {

// The program's directory followed by "videoserverd.config".
std::string GetDefaultConfigPath();

// Reads and parses the file (comments allowed) into the document, which is
// replaced only on success. Throws VideoServerError "cannot open
// configuration file: `<path>': " and why (as the system says it: "No such
// file or directory", "Is a directory", "Permission denied") or
// "configuration file syntax error: " with the parser's messages.
void LoadConfigFile(const std::string& path, Json::Value& document);

// Loads the configuration file and the active configuration (either path may
// be empty, not both: "no configs have been passed"). The caller's record
// gives three preset values, its system.buildType, when not empty its
// network.httpProxyUrl (which then wins over the file), and its logging (the
// command line's log file, kept when the file sets no logging), and is replaced by
// the loaded record on success. The active configuration is replaced as soon
// as it is made; on a failure before that, and for the record on every
// failure, the caller's values stay. Throws VideoServerError, or the JSON
// library's Json::Exception for a value of the wrong type, whose text then
// names the file, the value's place in it and the type expected
// (DescribeJsonFault).
//
// Besides its result the load changes process-wide state: the current
// directory ("system"/"cwd"), environment variables (TLS trust, the
// "network" keep-alive keys) and the logging set-up.
void LoadConfig(const std::string& configPath, const std::string& activeConfigPath,
                std::shared_ptr<ActiveConfig>& activeConfig, Settings& settings);

// Reads the document as LoadConfig reads the configuration file, without
// the active configuration, and changes nothing: the current directory,
// the environment and the logging stay as they are. Throws what LoadConfig
// would throw for a value it refuses, named alike (a reload keeps the
// running settings rather than take a file the next start would refuse).
void CheckConfig(const std::string& configPath, const Json::Value& document);

// "configuration file `<path>': `cameras[0].useCamera' is a string, expected
// a boolean". With the document, a number is named by its value, and a whole
// number where an integer was expected is "out of range" ("`archive.sizeLimit'
// is -5, out of range: expected an integer from 0 to 2147483647").
std::string DescribeJsonFault(const std::string& path, const utils::JsonReadFault& fault,
                              const Json::Value* document = nullptr);

// The document's "system"/"cwd" (a text, or the empty text when none);
// throws Json::Exception, named as DescribeJsonFault names it, for another
// type.
std::string ReadDataDirectoryKey(const std::string& configPath, const Json::Value& document);
// Makes the folder of "system"/"cwd" when it is missing and makes it the
// current directory, so that nothing is recorded elsewhere; throws
// VideoServerError naming the key, the folder and why it cannot be used.
void EnterDataDirectory(const std::string& folder);

// "account", "remote-service" and "network" of the document into the record,
// then the TLS trust settings.
void ReadConnectionSettings(const Json::Value& document, Settings& settings);

// How path-valued keys are read: through utils::NormalizePath.
std::string NormalizePathValue(const std::string& text);
// False for an empty path; otherwise whether the file opens for reading.
bool IsExistingFile(const std::string& path);

// Adjusts a loaded record; the loader calls it unless
// debug.disablePostprocessing is set. Nothing needs adjusting today.
void PostProcessSettings(Settings& settings);

}  // namespace video_server_lite
