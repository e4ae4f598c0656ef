/*
 * Plays the main window for the device search dialog: it notes what the dialog asks and keeps the
 * added devices in its own settings. The four add and insert methods write a Call and then append
 * the device, without looking for duplicates. RunDeviceSettings notes the request and takes the
 * next queued answer, a function from the given record to a result. There is no locking, so it is
 * meant for one thread.
 */
#include "fake_lookup_host.h"

namespace test_support {

FakeLookupHost::FakeLookupHost() : window_(std::make_unique<QWidget>()) {
  window_->setWindowTitle(QStringLiteral("Main window"));
}

FakeLookupHost::~FakeLookupHost() = default;

void FakeLookupHost::SetCategories(bool ipcams, bool dvrs) {
  ipcams_ = ipcams;
  dvrs_ = dvrs;
}

void FakeLookupHost::EnqueueSettingsAnswer(SettingsAnswer answer) { answers_.push_back(std::move(answer)); }

// The returned function works on the record of the moment it is run, not of the moment it is
// queued. The kind is set before the two conversions, so both the camera and the DVR form are
// filled from a record that already carries it.
FakeLookupHost::SettingsAnswer FakeLookupHost::AcceptAs(int deviceType) {
  return [deviceType](const trovix::Settings& record) {
    DeviceSettingsResult result;
    result.accepted = true;
    result.deviceType = deviceType;
    result.record = record;
    result.record.common.deviceType = deviceType;
    trovix::Settings::ToIpCamera(result.record, result.camera);
    trovix::Settings::ToDvr(result.record, result.dvr);
    return result;
  };
}

// Leaves accepted at its default and skips the conversions; only the kind and the new name reach
// the dialog through the record.
FakeLookupHost::SettingsAnswer FakeLookupHost::CancelAs(int deviceType, const QString& name) {
  return [deviceType, name](const trovix::Settings& record) {
    DeviceSettingsResult result;
    result.deviceType = deviceType;
    result.record = record;
    result.record.common.deviceType = deviceType;
    result.record.common.name = name;
    return result;
  };
}

QWidget* FakeLookupHost::GetHostWindow() { return window_.get(); }

trovix::ApplicationSettings& FakeLookupHost::GetSettings() { return settings_; }

bool FakeLookupHost::HasIpcamCategory() const { return ipcams_; }

bool FakeLookupHost::HasDvrCategory() const { return dvrs_; }

void FakeLookupHost::AddIpCamera(const trovix::ApplicationSettings::IpCamera& camera, bool selectExisting) {
  Call call;
  call.name = QStringLiteral("AddIpCamera");
  call.selectExisting = selectExisting;
  call.camera = camera;
  calls_.push_back(call);
  settings_.ipCameras.push_back(camera);
}

void FakeLookupHost::InsertIpCamera(const trovix::ApplicationSettings::IpCamera& camera) {
  Call call;
  call.name = QStringLiteral("InsertIpCamera");
  call.camera = camera;
  calls_.push_back(call);
  settings_.ipCameras.push_back(camera);
}

void FakeLookupHost::AddDvr(const trovix::ApplicationSettings::Dvr& dvr, bool selectExisting) {
  Call call;
  call.name = QStringLiteral("AddDvr");
  call.selectExisting = selectExisting;
  call.dvr = dvr;
  calls_.push_back(call);
  settings_.dvrs.push_back(dvr);
}

void FakeLookupHost::InsertDvr(const trovix::ApplicationSettings::Dvr& dvr) {
  Call call;
  call.name = QStringLiteral("InsertDvr");
  call.dvr = dvr;
  calls_.push_back(call);
  settings_.dvrs.push_back(dvr);
}

trovix::DeviceLookupHost::DeviceSettingsResult FakeLookupHost::RunDeviceSettings(const trovix::Settings& record,
                                                                                 const QString& title) {
  Call call;
  call.name = QStringLiteral("RunDeviceSettings");
  call.record = record;
  call.title = title;
  calls_.push_back(call);
  // With nothing queued, the result gives back the record and its own kind, so a test needs to
  // script only the runs it cares about.
  if (answers_.empty()) {
    DeviceSettingsResult cancelled;
    cancelled.deviceType = record.common.deviceType;
    cancelled.record = record;
    return cancelled;
  }
  // Copied out before the pop, which destroys the queued function.
  const SettingsAnswer answer = answers_.front();
  answers_.pop_front();
  return answer(record);
}

}  // namespace test_support
