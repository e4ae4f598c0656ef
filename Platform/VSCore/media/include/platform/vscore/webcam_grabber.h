// Webcam grabbers of the media core: the factory lists one grabber per webcam
// of the machine. This build captures no video: the default factory reports no
// webcam unless a test scripts some through webcam_grabber::testing.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webcam_grabber {

class AbstractWebcamGrabber {
 public:
  virtual ~AbstractWebcamGrabber() = default;
  // Texts are UTF-8.
  virtual std::string GetName() const = 0;
  virtual std::string GetDeviceLink() const = 0;
  virtual std::string GetId() const = 0;
  // Appends the frame sizes (width, height) the device supports.
  virtual void GetSupportedResolutions(std::vector<std::pair<unsigned int, unsigned int>>& sizes) const = 0;
};

class AbstractWebcamGrabberFactory {
 public:
  virtual ~AbstractWebcamGrabberFactory() = default;
  // Appends one grabber per webcam; false when the devices cannot be listed.
  virtual bool EnumerateGrabbers(std::vector<std::shared_ptr<AbstractWebcamGrabber>>& grabbers) = 0;
};

// The factory of the given name; a null name selects the default factory.
// Unknown names give an empty pointer.
std::shared_ptr<AbstractWebcamGrabberFactory> FindWebcamGrabberFactory(const char* name);

namespace testing {

struct ScriptedWebcam {
  std::string name;
  std::string deviceLink;
  std::string id;
  std::vector<std::pair<unsigned int, unsigned int>> resolutions;
};

// Makes the default factory list these webcams (or fail to list when
// `enumerationFails`) until Reset.
void SetWebcams(std::vector<ScriptedWebcam> webcams, bool enumerationFails = false);
void Reset();
// How many times the default factory was asked to list its grabbers.
int EnumerationCount();

}  // namespace testing

}  // namespace webcam_grabber
