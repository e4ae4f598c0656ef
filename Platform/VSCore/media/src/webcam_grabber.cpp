/*
 * Serves webcams from a script held in memory: the functions in testing fill one process-wide
 * Script, and the default factory turns its webcams into grabbers at each enumeration. Both sides
 * take the script's mutex, so the script may change while another thread enumerates. Grabbers
 * already handed out keep their own copy and do not follow later changes.
 */
#include "platform/vscore/webcam_grabber.h"

#include <mutex>

namespace webcam_grabber {

namespace {

class ScriptedGrabber : public AbstractWebcamGrabber {
 public:
  explicit ScriptedGrabber(testing::ScriptedWebcam webcam) : webcam_(std::move(webcam)) {}
  std::string GetName() const override { return webcam_.name; }
  std::string GetDeviceLink() const override { return webcam_.deviceLink; }
  std::string GetId() const override { return webcam_.id; }
  void GetSupportedResolutions(std::vector<std::pair<unsigned int, unsigned int>>& sizes) const override {
    sizes.insert(sizes.end(), webcam_.resolutions.begin(), webcam_.resolutions.end());
  }

 private:
  testing::ScriptedWebcam webcam_;
};

struct Script {
  std::mutex mutex;
  std::vector<testing::ScriptedWebcam> webcams;
  bool fails = false;
  int enumerations = 0;
};

Script& TheScript() {
  static Script script;
  return script;
}

class DefaultFactory : public AbstractWebcamGrabberFactory {
 public:
  bool EnumerateGrabbers(std::vector<std::shared_ptr<AbstractWebcamGrabber>>& grabbers) override {
    Script& script = TheScript();
    std::lock_guard<std::mutex> lock(script.mutex);
    // Counted before the failure check, so a scripted failure shows in EnumerationCount too.
    ++script.enumerations;
    if (script.fails) return false;
    // Appends to what the caller's vector already holds; a scripted failure leaves it untouched.
    for (const auto& webcam : script.webcams) grabbers.push_back(std::make_shared<ScriptedGrabber>(webcam));
    return true;
  }
};

}  // namespace

std::shared_ptr<AbstractWebcamGrabberFactory> FindWebcamGrabberFactory(const char* name) {
  // Null and the empty name both select the default factory; any other name gets a null pointer.
  if (name != nullptr && *name != '\0') return {};
  static const auto factory = std::make_shared<DefaultFactory>();
  return factory;
}

namespace testing {

// Replaces the whole list; the enumeration count runs on until Reset.
void SetWebcams(std::vector<ScriptedWebcam> webcams, bool enumerationFails) {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  script.webcams = std::move(webcams);
  script.fails = enumerationFails;
}

void Reset() {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  script.webcams.clear();
  script.fails = false;
  script.enumerations = 0;
}

int EnumerationCount() {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  return script.enumerations;
}

}  // namespace testing

}  // namespace webcam_grabber
