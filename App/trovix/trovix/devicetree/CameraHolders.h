// Device-tree entries: each holder owns the category's editable copy of one
// device's settings record and its position in the category's list. Holders
// are never copied; they live in the shared pointer their factory makes.
#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "common/Webcam.h"
#include "config/ApplicationSettings.h"

namespace trovix {

template <class T>
class CameraHolderTemplate {
 public:
  using Record = T;

  CameraHolderTemplate() = default;
  virtual ~CameraHolderTemplate() = default;
  CameraHolderTemplate(const CameraHolderTemplate&) = delete;
  CameraHolderTemplate& operator=(const CameraHolderTemplate&) = delete;

  // Exchanges the two holders' records and positions.
  virtual void Swap(CameraHolderTemplate& other) {
    std::swap(settings_, other.settings_);
    std::swap(index_, other.index_);
  }

  // The record, read and written in place.
  T& GetSettings() { return settings_; }
  const T& GetSettings() const { return settings_; }
  // The holder's position in its list.
  int GetIndex() const { return index_; }
  void SetIndex(int index) { index_ = index; }

 protected:
  int index_ = 0;
  T settings_;
};

// A webcam: the configured record and, when the webcam is plugged in, the
// device found on this machine.
class WebcamHolder : public CameraHolderTemplate<trovix::ApplicationSettings::WebCamera> {
 public:
  std::shared_ptr<webcam::Webcam> GetWebcam() const { return webcam_; }
  void SetWebcam(std::shared_ptr<webcam::Webcam> webcam) { webcam_ = std::move(webcam); }
  bool IsDeviceMissing() const { return !webcam_; }
  // The device's name and link when it is present, else the record's.
  QString GetName() const;
  QString GetDeviceLink() const;

 private:
  std::shared_ptr<webcam::Webcam> webcam_;
};

// An IP camera and its remote (edge storage) archive; a default archive when
// the camera has none.
class IpcamHolder : public CameraHolderTemplate<trovix::ApplicationSettings::IpCamera> {
 public:
  trovix::ApplicationSettings::Archive GetArchive() const { return archive_; }
  void SetArchive(const trovix::ApplicationSettings::Archive& archive) { archive_ = archive; }

 private:
  trovix::ApplicationSettings::Archive archive_;
};

using IpcamHolderPtr = std::shared_ptr<IpcamHolder>;
using WebcamHolderPtr = std::shared_ptr<WebcamHolder>;

// A DVR/NVR, one holder per channel camera (in use and disabled), and its
// remote archive. The channel lists never hold empty pointers.
class DvrHolder : public CameraHolderTemplate<trovix::ApplicationSettings::Dvr> {
 public:
  trovix::ApplicationSettings::Archive GetArchive() const { return archive_; }
  void SetArchive(const trovix::ApplicationSettings::Archive& archive) { archive_ = archive; }

  std::vector<IpcamHolderPtr>& GetChannels() { return channels_; }
  const std::vector<IpcamHolderPtr>& GetChannels() const { return channels_; }
  std::vector<IpcamHolderPtr>& GetDisabledChannels() { return disabledChannels_; }
  const std::vector<IpcamHolderPtr>& GetDisabledChannels() const { return disabledChannels_; }
  int ChannelCount() const { return static_cast<int>(channels_.size()); }
  int DisabledChannelCount() const { return static_cast<int>(disabledChannels_.size()); }

  // Takes every field of the record. A smaller channel count drops the channel
  // holders beyond it; a larger one adds none: the channels follow the stream
  // map when they are bound.
  void SetDvr(const trovix::ApplicationSettings::Dvr& dvr);

 private:
  std::vector<IpcamHolderPtr> channels_;
  std::vector<IpcamHolderPtr> disabledChannels_;
  trovix::ApplicationSettings::Archive archive_;
};

using DvrHolderPtr = std::shared_ptr<DvrHolder>;

// A holder with a default record at position 0. The webcam holder made for a
// present device takes the device's name and link into its record.
WebcamHolderPtr MakeWebcamHolder(std::shared_ptr<webcam::Webcam> device);
WebcamHolderPtr MakeWebcamHolder();
IpcamHolderPtr MakeIpcamHolder();
DvrHolderPtr MakeDvrHolder();

}  // namespace trovix
