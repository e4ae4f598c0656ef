// Feeds arbitrary documents to the camera model dictionary and fills the URL
// templates of what it reads.
//
// Input: the dictionary file's text.
//
// Checks beyond "no crash" (and no hang: templates go through the template
// engine): a document that cannot be read gives exactly "failed on parse
// file: <path>"; every manufacturer listed has models, and each model's
// description carries its name; the updaters of every description fill their
// templates and report success, and a DVR lists as many channel identifiers
// as each of its channel counts.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "introspection/json_list/device_factory.h"
#include "introspection/json_list/dictionary.h"

namespace json_list = introspection::json_list;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Dictionaries of thousands of models are read whole; only the first few of
// each list have their templates filled, so that one input stays quick.
constexpr std::size_t kChecked = 16;
// A channel count is a model's size, not a memory bound: only small ones list
// their identifiers.
constexpr std::uint32_t kMaxListedChannels = 256;

const utils::StringPairList& Parameters() {
  static const utils::StringPairList params{{"username", "admin"}, {"password", "pw:@/"}, {"host", "10.0.0.5"},
                                            {"port", "554"},       {"channel", "3"},      {"stream", "1"}};
  return params;
}

void CheckCameras(const json_list::Dictionary& dictionary) {
  const auto manufacturers = dictionary.GetCameraManufacturers();
  for (std::size_t i = 0; i < std::min(manufacturers.size(), kChecked); ++i) {
    const auto& key = manufacturers[i];
    Check(key.present_name == key.list_name);
    const auto models = dictionary.GetCameraModels(key.list_name);
    Check(!models.empty());
    for (std::size_t m = 0; m < std::min(models.size(), kChecked); ++m) {
      const auto description = dictionary.GetCameraDescription(key.list_name, models[m]);
      Check(description.name == models[m]);
      json_list::CameraUpdater updater(description);
      Check(updater.Update(Parameters()) == introspection::kOk);
      Check(updater.GetDeviceInfo().IsSet());
      updater.AvailableParameters();
    }
  }
}

void CheckDvrs(const json_list::Dictionary& dictionary) {
  const auto manufacturers = dictionary.GetDvrManufacturers();
  for (std::size_t i = 0; i < std::min(manufacturers.size(), kChecked); ++i) {
    const auto& key = manufacturers[i];
    const auto models = dictionary.GetDvrModels(key.list_name);
    Check(!models.empty());
    for (std::size_t m = 0; m < std::min(models.size(), kChecked); ++m) {
      const auto description = dictionary.GetDvrDescription(key.list_name, models[m]);
      Check(description.name == models[m]);
      json_list::DvrUpdater updater(description);
      Check(updater.Update(Parameters()) == introspection::kOk);
      Check(updater.UpdateChannel("3").IsSet());
      updater.UpdateArchive({});
      for (std::uint32_t count : description.channels)
        if (count <= kMaxListedChannels) Check(updater.ChannelsId(count).size() == count);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The dictionary reads a path: the input goes to a file in memory.
  static const int fd = ::memfd_create("camera_list.json", MFD_CLOEXEC);
  Check(fd >= 0);
  Check(::ftruncate(fd, 0) == 0);
  Check(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  try {
    const json_list::Dictionary dictionary(path);
    CheckCameras(dictionary);
    CheckDvrs(dictionary);
  } catch (const std::runtime_error& e) {
    Check(e.what() == "failed on parse file: " + path);
  }
  return 0;
}
