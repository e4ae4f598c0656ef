/*
 * Lists the machine's webcams through V4L2, or those a test has scripted. The factory chooses
 * between the two, gathers plain descriptions and wraps them in grabbers, so a grabber answers
 * from what was found at enumeration and does not touch the device again. The script, the device
 * root and the enumeration count sit in one shared state under a mutex.
 */
#include "platform/vscore/media/simulated/webcam_grabber.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace webcam_grabber {

namespace {

using Sizes = std::vector<std::pair<unsigned int, unsigned int>>;

// What the grabbers answer: a webcam found on the machine or scripted by a test.
struct Description {
  std::string name;
  // The stable by-id link when the node has one, else the node's path under the device root.
  std::string deviceLink;
  // For a real webcam the driver's bus information, which tells where the device is attached.
  std::string id;
  Sizes resolutions;
};

class DescribedGrabber : public AbstractWebcamGrabber {
 public:
  explicit DescribedGrabber(Description description) : description_(std::move(description)) {}
  std::string GetName() const override { return description_.name; }
  std::string GetDeviceLink() const override { return description_.deviceLink; }
  std::string GetId() const override { return description_.id; }
  void GetSupportedResolutions(Sizes& sizes) const override {
    // Appends to what the caller passed in; nothing is cleared.
    sizes.insert(sizes.end(), description_.resolutions.begin(), description_.resolutions.end());
  }

 private:
  Description description_;
};

// --- V4L2 ---

int Ioctl(int fd, unsigned long request, void* argument) {
  int result;
  // A signal can interrupt the call before it is done, so it is repeated. Other failures come back
  // as -1 with errno set.
  do {
    result = ::ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

// Owns the descriptor and closes it on leaving the scope, on the early continue paths too. Copying
// is barred because two owners would close it twice. A failed open may be held as a negative
// value.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string CanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  // An empty string means that the path cannot be resolved, as with a dangling link.
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The number N of a "videoN" node name.
std::optional<int> VideoNodeNumber(const std::string& name) {
  static const std::string prefix = "video";
  // "video12" gives 12; a bare "video" and "video1a" give nothing.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::atoi(digits.c_str());
}

std::string FixedText(const __u8* text, std::size_t size) {
  const auto* chars = reinterpret_cast<const char*>(text);
  // The driver's text sits in a fixed array; the length is bounded so that reading stops at its
  // end even without a terminating zero.
  return std::string(chars, ::strnlen(chars, size));
}

void AddSize(Sizes& sizes, unsigned width, unsigned height) {
  const std::pair<unsigned, unsigned> size(width, height);
  // Several pixel formats often offer the same size; it is kept once, at its first place. Sizes
  // with a zero side are dropped.
  if (width > 0 && height > 0 && std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
}

// The frame sizes of every pixel format of the buffer type; a stepwise or
// continuous range gives its smallest and largest size.
Sizes FrameSizes(int fd, v4l2_buf_type type) {
  Sizes sizes;
  v4l2_fmtdesc format{};
  format.type = type;
  // The driver refuses an index past its last entry, which ends the loop. A device that refuses
  // index 0 yields an empty list.
  for (format.index = 0; Ioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
    v4l2_frmsizeenum frame{};
    frame.pixel_format = format.pixelformat;
    for (frame.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &frame) == 0; ++frame.index) {
      if (frame.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        AddSize(sizes, frame.discrete.width, frame.discrete.height);
        continue;
      }
      AddSize(sizes, frame.stepwise.min_width, frame.stepwise.min_height);
      AddSize(sizes, frame.stepwise.max_width, frame.stepwise.max_height);
      // A range is described whole by its first entry. One from 160x120 to 1920x1080 adds just
      // those two sizes.
      break;
    }
  }
  return sizes;
}

// The video capture nodes under the device root, in node number order. A node
// that cannot be opened or asked is left out; false when the root cannot be read.
bool ListV4l2Webcams(const std::string& root, std::vector<Description>& webcams) {
  // DirectoryNames answers an unreadable directory and an empty one alike, so the root is tried
  // first to tell failure from a machine without webcams.
  DIR* probe = ::opendir(root.c_str());
  if (probe == nullptr) return false;
  ::closedir(probe);

  // The stable links that name each node, by the node's canonical path.
  std::map<std::string, std::string> stableLinks;
  const std::string byId = root + "/v4l/by-id";
  for (const std::string& name : DirectoryNames(byId)) {
    const std::string target = CanonicalPath(byId + "/" + name);
    // emplace keeps the first link for a node. As the names are sorted, two links to one node give
    // the same choice on each listing.
    if (!target.empty()) stableLinks.emplace(target, byId + "/" + name);
  }

  std::vector<std::pair<int, std::string>> nodes;
  for (const std::string& name : DirectoryNames(root)) {
    if (const auto number = VideoNodeNumber(name)) nodes.emplace_back(*number, root + "/" + name);
  }
  // By number, "video2" comes before "video10"; the name order from DirectoryNames has them the
  // other way round.
  std::sort(nodes.begin(), nodes.end());

  for (const auto& node : nodes) {
    // Non-blocking: a device busy elsewhere must not stall the listing.
    const Fd fd(::open(node.second.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    v4l2_capability capability{};
    if (Ioctl(fd.get(), VIDIOC_QUERYCAP, &capability) != 0) continue;
    // One device can have several nodes. device_caps describes the opened node, while capabilities
    // covers the whole device, so a metadata node would pass for a capture node by the latter.
    const __u32 caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
    // The formats must be enumerated with the buffer type the node supports; single-planar is
    // preferred when it has both.
    v4l2_buf_type type;
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) != 0) {
      type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    } else if ((caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) != 0) {
      type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    } else {
      continue;  // metadata, output and codec nodes
    }
    Description webcam;
    webcam.name = FixedText(capability.card, sizeof(capability.card));
    webcam.id = FixedText(capability.bus_info, sizeof(capability.bus_info));
    // Looked up by canonical path, the form of the map's keys, since the node itself may be a
    // link.
    const auto stable = stableLinks.find(CanonicalPath(node.second));
    webcam.deviceLink = stable != stableLinks.end() ? stable->second : node.second;
    webcam.resolutions = FrameSizes(fd.get(), type);
    webcams.push_back(std::move(webcam));
  }
  return true;
}

// --- the factory and its test script ---

struct Script {
  std::mutex mutex;
  // While false, the devices under deviceRoot are listed, and neither webcams nor fails is looked
  // at.
  bool scripted = false;
  std::vector<testing::ScriptedWebcam> webcams;
  bool fails = false;
  int enumerations = 0;
  std::string deviceRoot = "/dev";
};

Script& TheScript() {
  static Script script;
  return script;
}

class DefaultFactory : public AbstractWebcamGrabberFactory {
 public:
  bool EnumerateGrabbers(std::vector<std::shared_ptr<AbstractWebcamGrabber>>& grabbers) override {
    std::vector<Description> webcams;
    {
      Script& script = TheScript();
      // Held during the device listing too, so the testing functions wait until an enumeration
      // under way is over.
      std::lock_guard<std::mutex> lock(script.mutex);
      // Counted before the outcome is known, so failed enumerations are included.
      ++script.enumerations;
      if (!script.scripted) {
        const std::string root = script.deviceRoot;
        if (!ListV4l2Webcams(root, webcams)) return false;
      } else if (script.fails) {
        return false;
      } else {
        for (const auto& webcam : script.webcams) {
          webcams.push_back(Description{webcam.name, webcam.deviceLink, webcam.id, webcam.resolutions});
        }
      }
    }
    // Reached only on success: a failed enumeration leaves the caller's list as it was.
    for (auto& webcam : webcams) grabbers.push_back(std::make_shared<DescribedGrabber>(std::move(webcam)));
    return true;
  }
};

}  // namespace

std::shared_ptr<AbstractWebcamGrabberFactory> FindWebcamGrabberFactory(const char* name) {
  // Just the default factory exists, under a null or empty name; any other name gives a null
  // pointer.
  if (name != nullptr && *name != '\0') return {};
  static const auto factory = std::make_shared<DefaultFactory>();
  return factory;
}

namespace testing {

void SetWebcams(std::vector<ScriptedWebcam> webcams, bool enumerationFails) {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  // From here an empty list means no webcams, not a return to the real devices; that takes Reset.
  script.scripted = true;
  script.webcams = std::move(webcams);
  script.fails = enumerationFails;
}

void SetDeviceRoot(const std::string& root) {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  // Has no effect on enumeration while webcams are scripted, but is kept until Reset.
  script.deviceRoot = root;
}

void Reset() {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  script.scripted = false;
  script.webcams.clear();
  script.fails = false;
  script.enumerations = 0;
  script.deviceRoot = "/dev";
}

int EnumerationCount() {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  return script.enumerations;
}

}  // namespace testing

}  // namespace webcam_grabber
