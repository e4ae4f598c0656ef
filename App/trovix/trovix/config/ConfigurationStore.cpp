/*
 * Keeps a JSON document and the typed settings in step. Reading goes from file to document to
 * settings; saving goes back through Merge, which lays the overrides over the settings' values.
 * The change flag passes up to Save, which leaves the file alone when nothing differs and nothing
 * is pending. Both directions share one channel lookup, so its cached answers last as long as the
 * store.
 */
#include "config/ConfigurationStore.h"

#include <exception>
#include <utility>

#include "common/PlatformHooks.h"
#include "config/ApplicationSettingsJson.h"
#include "ulxlog/log.h"
#include "utils/json_merge.h"

namespace trovix {

bool ApplyConfigurationOverrides(const ConfigurationOverrides& overrides, Json::Value& document) {
  bool changed = false;
  if (overrides.forceHiddenMode) {
    ULX_INFO(trovix) << "enable force hidden mode!";
    utils::JsonMergeObject(document["gui"]["desktop"], changed).Set("isHiddenMode", true);
  }
  if (overrides.hideMainWindow) {
    ULX_INFO(trovix) << "enable hide main window!";
    utils::JsonMergeObject(document["gui"]["desktop"], changed).Set("hideMainWindow", true);
  }
  // A member that is present, even a null or empty one, is left as it is.
  if (!document.isMember("customDevInfo")) {
    document["customDevInfo"]["modulesPath"] = ":/cdi_modules";
    document["customDevInfo"]["useModules"] = true;
    changed = true;
  }
  return changed;
}

ConfigurationStore::ConfigurationStore(QString path, ConfigurationOverrides overrides)
    : path_(std::move(path)),
      overrides_(std::move(overrides)),
      channelBases_(std::make_unique<DictionaryDvrChannelBaseLookup>()) {}

ConfigurationStore::~ConfigurationStore() = default;

void ConfigurationStore::ReadFile() {
  LoadJsonFile(path_, document_);
  try {
    ReadSettings();
  } catch (const std::exception& e) {  // Json::Exception too
    ULX_ERROR(trovix) << "Failed to read the settings: " << e.what();
  }
}

std::vector<utils::JsonReadFault> ConfigurationStore::ReadSettings() {
  // A fresh object takes the values, so a throwing reader leaves settings_ as it was and not half
  // filled.
  ApplicationSettings read;
  std::vector<utils::JsonReadFault> faults;
  {
    const utils::JsonReadFaults collect(document_);
    ApplicationSettingsFromJson(document_, read, *channelBases_);
    faults = collect.Faults();
  }
  settings_ = std::move(read);
  if (!faults.empty()) Merge();
  return faults;
}

bool ConfigurationStore::Merge() {
  settings_.logFilePath = overrides_.logFilePath;
  settings_.logLimit = overrides_.logLimit;
  // The settings' writer sets "isHiddenMode" from the settings and drops
  // "hideMainWindow"; the overrides write both afterwards. A flag the file
  // holds already is handed back first, so that it changes nothing.
  Json::Value hidden;
  // The const reference matters: the non-const operator[] would add missing members and so alter
  // the document merely by looking.
  const Json::Value& read = document_;
  const bool tookHidden = overrides_.hideMainWindow && read.isObject() && read["gui"].isObject() &&
                          read["gui"]["desktop"].isObject() &&
                          document_["gui"]["desktop"].removeMember("hideMainWindow", &hidden);
  // The forced flag is only lent to the settings during the write; restore puts the user's own
  // value back, on a throw too.
  const bool isHiddenMode = settings_.isHiddenMode;
  if (overrides_.forceHiddenMode) settings_.isHiddenMode = true;
  const auto restore = [&] {
    settings_.isHiddenMode = isHiddenMode;
    if (tookHidden) document_["gui"]["desktop"]["hideMainWindow"] = std::move(hidden);
  };
  bool changed = false;
  try {
    changed = ApplicationSettingsToJson(settings_, document_, *channelBases_);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // The call stands left of || so that it runs even when changed is already true.
  changed = ApplyConfigurationOverrides(overrides_, document_) || changed;
  SetStartWithSystem(settings_.startWithWindows);
  return changed;
}

bool ConfigurationStore::Save(bool always) {
  bool saved = false;
  try {
    const bool changed = Merge();
    // A document the file holds already is not written again.
    if (!always && !changed && !unwritten_) return true;
    saved = SaveJsonFile(path_, document_);
  } catch (const std::exception& e) {  // std::runtime_error and JsonCpp's Json::Exception alike
    ULX_ERROR(trovix) << "Failed to write the settings: " << e.what();
  }
  // After a failed write or a throw, the next Save tries again even if its merge finds no
  // difference.
  unwritten_ = !saved;
  if (!saved) ULX_ERROR(trovix) << "Failed to save configuration file: " << path_.toStdString();
  return saved;
}

}  // namespace trovix
