// The one owner of the desktop's configuration: the file's path, the JSON
// document read from it, the settings read from that document, and whether
// the document holds something the file does not. Every write goes through
// Save, which merges the settings and the command line's overrides into the
// document and writes the file only when that changed it, so a start or an
// exit that changes nothing leaves the file's bytes alone.
#pragma once

#include <QString>

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ApplicationSettings.h"
#include "config/DvrChannelBase.h"
#include "utils/json_helpers.h"

namespace trovix {

// What the command line writes into the document over the settings, fixed
// for the program's run.
struct ConfigurationOverrides {
  bool forceHiddenMode = false;  // "gui"/"desktop"/"isHiddenMode" written true
  bool hideMainWindow = false;   // "gui"/"desktop"/"hideMainWindow" written true
  std::string logFilePath;       // the log rule the settings write
  int logLimit = 0;
};

// Writes the hidden-mode flags that are set into "gui"/"desktop" (a flag not
// set writes nothing) and gives a document without "customDevInfo" the
// default one. True when that changed the document.
bool ApplyConfigurationOverrides(const ConfigurationOverrides& overrides, Json::Value& document);

class ConfigurationStore {
 public:
  ConfigurationStore(QString path, ConfigurationOverrides overrides);
  ~ConfigurationStore();
  ConfigurationStore(const ConfigurationStore&) = delete;
  ConfigurationStore& operator=(const ConfigurationStore&) = delete;

  const QString& Path() const { return path_; }
  const ConfigurationOverrides& Overrides() const { return overrides_; }
  Json::Value& Document() { return document_; }
  const Json::Value& Document() const { return document_; }
  ApplicationSettings& Settings() { return settings_; }
  const ApplicationSettings& Settings() const { return settings_; }
  // One DVR channel numbering for reading and writing the document.
  DvrChannelBaseLookup& ChannelBases() { return *channelBases_; }

  // The file read into the document and the settings read from that, for a
  // program part that opens the configuration without the start-up (which
  // reads, reports and settles the file itself): a file that does not load,
  // or a document the reader cannot take, leaves the defaults (logged).
  void ReadFile();
  // The settings read afresh from the document. A value of the wrong type
  // gets its default and is returned; the document then takes the defaults
  // by a Merge, so the file keeps what the user wrote until a setting
  // changes. Throws what the reader throws otherwise.
  std::vector<utils::JsonReadFault> ReadSettings();
  // Merges the settings and the overrides into the document, and applies
  // the start with the system; true when the document changed. The file is
  // not written: a document merged so is what later saves compare with.
  bool Merge();
  // Merge, then writes the file when `always`, when the merge changed the
  // document or when it holds something the file does not. False when the
  // file could not be written (logged); the document then stays unwritten.
  bool Save(bool always = false);
  // The document holds what the file does not: the next Save writes it.
  void MarkUnwritten() { unwritten_ = true; }
  bool IsUnwritten() const { return unwritten_; }

 private:
  const QString path_;
  const ConfigurationOverrides overrides_;
  Json::Value document_;
  ApplicationSettings settings_;
  std::unique_ptr<DvrChannelBaseLookup> channelBases_;
  bool unwritten_ = false;
};

}  // namespace trovix
