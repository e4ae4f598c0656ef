/*
 * Wraps the media core's webcam grabbers. Enumerate asks the shared factory for grabbers and gives
 * each its own Webcam, whose Impl holds the grabber and the chosen frame size. Name, link and id
 * are fetched from the grabber at every call, while the frame size lives here alone.
 */
#include "common/Webcam.h"

#include <QString>

#include "platform/vscore/media/simulated/webcam_grabber.h"

namespace webcam {

namespace {

std::shared_ptr<webcam_grabber::AbstractWebcamGrabberFactory> Factory() {
  // The lookup runs once, on first use, and its result is kept even when null; Enumerate then
  // fails on later calls too.
  static const std::shared_ptr<webcam_grabber::AbstractWebcamGrabberFactory> factory =
      webcam_grabber::FindWebcamGrabberFactory(nullptr);
  return factory;
}

std::wstring ToWide(const std::string& utf8) {
  return QString::fromUtf8(utf8.c_str(), static_cast<int>(utf8.size())).toStdWString();
}

}  // namespace

class Webcam::Impl {
 public:
  // The grabber must not be null, since the getters use it unchecked.
  explicit Impl(std::shared_ptr<webcam_grabber::AbstractWebcamGrabber> grabber) : grabber_(std::move(grabber)) {}

  std::shared_ptr<webcam_grabber::AbstractWebcamGrabber> grabber_;
  int width_ = 0;
  int height_ = 0;
};

Webcam::Webcam(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
Webcam::~Webcam() = default;

bool Webcam::Enumerate(std::vector<std::shared_ptr<Webcam>>& webcams) {
  const auto factory = Factory();
  if (!factory) return false;
  std::vector<std::shared_ptr<webcam_grabber::AbstractWebcamGrabber>> grabbers;
  if (!factory->EnumerateGrabbers(grabbers)) return false;
  // The new list is built apart and swapped in at the end. Its objects are new and start at 0 x 0,
  // so a size set on a Webcam from an earlier call does not carry over.
  std::vector<std::shared_ptr<Webcam>> found;
  found.reserve(grabbers.size());
  for (auto& grabber : grabbers) {
    // The constructor is private, which rules out make_shared.
    found.push_back(std::shared_ptr<Webcam>(new Webcam(std::make_unique<Impl>(std::move(grabber)))));
  }
  webcams.swap(found);
  return true;
}

std::wstring Webcam::GetName() const { return ToWide(impl_->grabber_->GetName()); }

std::wstring Webcam::GetDeviceLink() const { return ToWide(impl_->grabber_->GetDeviceLink()); }

std::wstring Webcam::GetId() const { return ToWide(impl_->grabber_->GetId()); }

bool Webcam::GetSupportedResolutions(Resolutions& sizes) const {
  impl_->grabber_->GetSupportedResolutions(sizes);
  return true;
}

bool Webcam::SetResolution(int width, int height) {
  // The size is stored as given, without a check against the supported sizes.
  impl_->width_ = width;
  impl_->height_ = height;
  return true;
}

bool Webcam::GetResolution(int& width, int& height) const {
  width = impl_->width_;
  height = impl_->height_;
  return true;
}

}  // namespace webcam
