// Webcam grabbers of the media core: the factory lists one grabber per webcam
// of the machine. The default factory asks the V4L2 video capture nodes
// (/dev/videoN) for their card name, bus id and the frame sizes of every
// format; a webcam's device link is its stable /dev/v4l/by-id link when it has
// one, else its node. The grabbers only describe the devices: this build
// captures nothing through them. Tests script the list through
// webcam_grabber::testing instead.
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
// `enumerationFails`) instead of the machine's until Reset.
void SetWebcams(std::vector<ScriptedWebcam> webcams, bool enumerationFails = false);
// The directory that holds the video nodes and "v4l/by-id" ("/dev" until Reset).
void SetDeviceRoot(const std::string& root);
// Back to the machine's webcams under "/dev"; the count starts again.
void Reset();
// How many times the default factory was asked to list its grabbers.
int EnumerationCount();

}  // namespace testing

}  // namespace webcam_grabber
