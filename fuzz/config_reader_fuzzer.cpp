// Feeds arbitrary documents through the desktop's configuration cycle: load
// the file, read it into the settings, merge them back, save, load again.
//
// Checks beyond "no crash":
// - reading either succeeds or raises the JSON library's exception;
// - a document that reads merges back, and the merged document reads too;
// - the merge says it changed the document exactly when the merged document
//   differs from the one read, and a second merge changes nothing;
// - the saved file loads back as the merged document;
// - one save settles the document: reading and merging the saved document
//   again gives the same text;
// - top-level members the desktop does not own come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "config/ApplicationSettingsJson.h"
#include "config/DvrChannelBase.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "platform/vscore/utils/file.h"
#include "utils/json_file.h"

namespace {

// A directory of this run for the files, on a memory file system when there
// is one (every save is flushed to disk). Never destroyed: the exit handler
// that removes the directory needs it.
const std::string* g_workDir = nullptr;
// The document of the input being run, shown when a check fails.
Json::Value g_input;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "input:\n%s\nconfig_reader_fuzzer: %s\n", utils::JsonFileText(g_input).c_str(), what);
  utils::RemoveAll(*g_workDir);
  std::abort();
}

// Fails with both texts when they differ.
void CheckSame(const std::string& got, const std::string& expected, const char* what) {
  if (got == expected) return;
  std::fprintf(stderr, "expected:\n%s\ngot:\n%s\n", expected.c_str(), got.c_str());
  Check(false, what);
}

// Bases from -2 to 2, so that channel numbers are moved both ways.
class ModelChannelBases : public trovix::DvrChannelBaseLookup {
 public:
  std::int32_t ChannelBase(const QString&, const QString& model) override { return model.size() % 5 - 2; }
};

// The top-level members whose values the desktop sets.
const std::set<std::string> kOwned = {"gui",         "network",         "system", "account", "archive", "archives",
                                      "localView",   "cameras",         "dvrs",   "hwaccel", "debug",   "analytics",
                                      "localEvents", "externalModules", "logs",   "logging", "ulxlog"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/config_reader_fuzzer.XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
  g_workDir = new std::string(pattern);
  std::atexit([] { utils::RemoveAll(*g_workDir); });
  webcam_grabber::testing::SetWebcams({{"Desk", "/dev/video7", "usb-0001", {}}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = *g_workDir + "/input.config";
  const std::string saved = *g_workDir + "/videoserverd.config";
  g_input = Json::Value();
  Check(utils::WriteFile(input, std::string(reinterpret_cast<const char*>(data), size)), "input not written");
  if (!utils::ReadJsonFile(input, g_input)) return 0;
  const Json::Value& document = g_input;

  ModelChannelBases bases;
  trovix::ApplicationSettings settings;
  try {
    trovix::ApplicationSettingsFromJson(document, settings, bases);
  } catch (const Json::Exception&) {
    return 0;  // a member of the wrong type: the desktop refuses the file
  }
  Json::Value merged = document;
  const bool changed = trovix::ApplicationSettingsToJson(settings, merged, bases);
  Check(changed == (merged != document), "the merge misreports whether it changed the document");
  const std::string text = utils::JsonFileText(merged);

  Check(trovix::SaveJsonFile(QString::fromStdString(saved), merged), "not saved");
  Json::Value loaded;
  Check(utils::ReadJsonFile(saved, loaded), "saved file does not load");
  CheckSame(utils::JsonFileText(loaded), text, "saved file loads as another document");

  trovix::ApplicationSettings again;
  trovix::ApplicationSettingsFromJson(loaded, again, bases);
  const Json::Value reloaded = loaded;
  const bool changedAgain = trovix::ApplicationSettingsToJson(again, loaded, bases);
  Check(changedAgain == (loaded != reloaded), "the second merge misreports whether it changed the document");
  CheckSame(utils::JsonFileText(loaded), text, "a second save changes the document");
  Check(!changedAgain, "a second merge changes the document");

  if (document.isObject()) {
    const Json::Value& result = merged;
    for (const auto& name : document.getMemberNames()) {
      if (kOwned.count(name) == 0) Check(result[name] == document[name], "a member of its own was changed");
    }
  }
  return 0;
}
