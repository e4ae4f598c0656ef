// A host for the device search dialog in tests and screens: a plain window,
// settings of its own, and categories that record what the dialog asks of
// them. Adds and inserts also append the record to the settings, as the main
// window's categories do, so the next list shows the device as added. The
// camera settings dialog is scripted: each run answers with the next queued
// answer (by default: cancelled, the record unchanged).
#pragma once

#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "discovery/DeviceLookupHost.h"

namespace test_support {

class FakeLookupHost : public trovix::DeviceLookupHost {
 public:
  // One call of the host's categories or of the settings dialog.
  struct Call {
    QString name;  // "AddIpCamera", "InsertIpCamera", "AddDvr", "InsertDvr", "RunDeviceSettings"
    bool selectExisting = false;
    trovix::ApplicationSettings::IpCamera camera;
    trovix::ApplicationSettings::Dvr dvr;
    trovix::Settings record;  // what the settings dialog was given
    QString title;
  };
  // The settings dialog's answer to a record.
  using SettingsAnswer = std::function<DeviceSettingsResult(const trovix::Settings&)>;

  FakeLookupHost();
  ~FakeLookupHost() override;

  // Categories the tree holds; both by default.
  void SetCategories(bool ipcams, bool dvrs);
  void EnqueueSettingsAnswer(SettingsAnswer answer);
  // Answers: accepted as the kind (0 camera, 2 DVR) with the record's
  // conversion; cancelled after the user chose the kind, with the record renamed.
  static SettingsAnswer AcceptAs(int deviceType);
  static SettingsAnswer CancelAs(int deviceType, const QString& name);

  const std::vector<Call>& Calls() const { return calls_; }
  QWidget& Window() { return *window_; }

  QWidget* GetHostWindow() override;
  trovix::ApplicationSettings& GetSettings() override;
  bool HasIpcamCategory() const override;
  bool HasDvrCategory() const override;
  void AddIpCamera(const trovix::ApplicationSettings::IpCamera& camera, bool selectExisting) override;
  void InsertIpCamera(const trovix::ApplicationSettings::IpCamera& camera) override;
  void AddDvr(const trovix::ApplicationSettings::Dvr& dvr, bool selectExisting) override;
  void InsertDvr(const trovix::ApplicationSettings::Dvr& dvr) override;
  DeviceSettingsResult RunDeviceSettings(const trovix::Settings& record, const QString& title) override;

 private:
  std::unique_ptr<QWidget> window_;
  trovix::ApplicationSettings settings_;
  bool ipcams_ = true;
  bool dvrs_ = true;
  std::deque<SettingsAnswer> answers_;
  std::vector<Call> calls_;
};

}  // namespace test_support
