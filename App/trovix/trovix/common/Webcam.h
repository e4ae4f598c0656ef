// The desktop program's handle on one webcam of this machine. The capture
// belongs to the media core; a Webcam only asks its grabber for names, links
// and supported frame sizes, and remembers the frame size chosen for it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webcam {

class Webcam {
 public:
  using Resolutions = std::vector<std::pair<unsigned int, unsigned int>>;

  ~Webcam();
  Webcam(const Webcam&) = delete;
  Webcam& operator=(const Webcam&) = delete;

  // Lists the webcams of the machine, in the grabber factory's order. On
  // success the list is replaced; when the factory cannot list its devices the
  // list stays as it was and the result is false.
  static bool Enumerate(std::vector<std::shared_ptr<Webcam>>& webcams);

  // Texts of the grabber, one code point per element.
  std::wstring GetName() const;
  std::wstring GetDeviceLink() const;
  std::wstring GetId() const;
  // Fills the sizes the device supports; always true.
  bool GetSupportedResolutions(Resolutions& sizes) const;
  // Remembers the wanted frame size; the device is not touched. Always true.
  bool SetResolution(int width, int height);
  // The remembered size, 0 x 0 until one is set. Always true.
  bool GetResolution(int& width, int& height) const;

 private:
  class Impl;
  explicit Webcam(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace webcam
