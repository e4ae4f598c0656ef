// The settings window's Advanced tab: the HTTP proxy, the webcam recording
// defaults (kept with the default archive), the GPU transcoding test,
// encryption and remote assistance.
#pragma once

#include "appsettings/widgets/HwaccelWidget.h"
#include "config/ApplicationSettings.h"
#include "config/ServiceScripts.h"
#include "config/widgets/SettingsPageBase.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

namespace Ui {
class MainSettingsDialog;
}

namespace trovix {

class AdvancedSettingsTab final : public RecordPage<ApplicationSettings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AdvancedSettingsTab)

 public:
  explicit AdvancedSettingsTab(QWidget* parent = nullptr);
  ~AdvancedSettingsTab() override;

  // Takes over the tab's widgets of the form; the service scripts (remote
  // assistance) run by the policy.
  void TakeOver(const Ui::MainSettingsDialog& form, const ServiceScriptPolicy& scripts);

  void Load(const ApplicationSettings& settings) override;
  void Save(ApplicationSettings& settings) const override;

  // Starts or stops remote assistance as the check box says; a failure is
  // told and the check box set back.
  void ApplyRemoteService();
  HwaccelWidget* Hwaccel() const { return hwaccel_; }

 private slots:
  void OnWebcamResolutionChanged(int index);

 private:
  void FillWebcamCombos();

  QGroupBox* httpProxyGB_ = nullptr;
  QLineEdit* httpProxyAddress_ = nullptr;
  QLineEdit* httpProxyPort_ = nullptr;
  QLineEdit* httpProxyLogin_ = nullptr;
  QLineEdit* httpProxyPassword_ = nullptr;
  QComboBox* webcamVideoFormatCB_ = nullptr;
  QComboBox* webcamBitRateCB_ = nullptr;
  QComboBox* webcamFrameRateCB_ = nullptr;
  QComboBox* webcamResolutionCB_ = nullptr;
  HwaccelWidget* hwaccel_ = nullptr;
  QCheckBox* useEncryptionChB_ = nullptr;
  QCheckBox* useRemoteSvcChB_ = nullptr;
  // The loaded resolution until the restart notice was shown; -1 after.
  int webcamResolutionIndex_ = -1;
  ServiceScriptPolicy scripts_;
};

}  // namespace trovix
