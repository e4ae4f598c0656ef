/*
 * Keeps each holder's settings record in step with what it stands for: a present webcam, or a
 * DVR's channel list.
 */
#include "devicetree/CameraHolders.h"

#include <algorithm>

namespace trovix {

QString WebcamHolder::GetName() const { return webcam_ ? QString::fromStdWString(webcam_->GetName()) : settings_.name; }

QString WebcamHolder::GetDeviceLink() const {
  return webcam_ ? QString::fromStdWString(webcam_->GetDeviceLink()) : settings_.deviceLink;
}

void DvrHolder::SetDvr(const trovix::ApplicationSettings::Dvr& dvr) {
  // Read before the assignment below overwrites it. Going from 16 to 8 channels with 12 holders
  // keeps the first 8; with 5 holders nothing is dropped, so resize never adds null pointers.
  const int previousCount = settings_.channels;
  settings_ = dvr;
  if (dvr.channels < previousCount && dvr.channels < ChannelCount()) {
    channels_.resize(static_cast<std::size_t>(std::max(dvr.channels, 0)));
  }
}

WebcamHolderPtr MakeWebcamHolder(std::shared_ptr<webcam::Webcam> device) {
  WebcamHolderPtr holder = MakeWebcamHolder();
  holder->SetWebcam(std::move(device));
  // The device must be set first, because both getters read from it when present.
  holder->GetSettings().name = holder->GetName();
  holder->GetSettings().deviceLink = holder->GetDeviceLink();
  return holder;
}

WebcamHolderPtr MakeWebcamHolder() { return WebcamHolderPtr(new WebcamHolder); }

IpcamHolderPtr MakeIpcamHolder() { return IpcamHolderPtr(new IpcamHolder); }

DvrHolderPtr MakeDvrHolder() { return DvrHolderPtr(new DvrHolder); }

}  // namespace trovix
