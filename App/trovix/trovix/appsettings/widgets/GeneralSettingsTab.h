// The settings window's General tab: the account the server is linked to,
// the default archive, the language and the start-up options. Linking and
// the archive manager reach beyond the tab, so it asks its dialog for them.
#pragma once

#include "appsettings/ArchiveFolderCheck.h"
#include "appsettings/ArchiveRules.h"
#include "config/ApplicationSettings.h"
#include "config/ServiceScripts.h"
#include "config/widgets/SettingsPageBase.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace Ui {
class MainSettingsDialog;
}

namespace trovix {

class ArchiveValidator;

class GeneralSettingsTab final : public RecordPage<ApplicationSettings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(GeneralSettingsTab)

 public:
  explicit GeneralSettingsTab(QWidget* parent = nullptr);
  ~GeneralSettingsTab() override;

  // Takes over the tab's widgets of the form; the service scripts (start
  // with the system) run by the policy.
  void TakeOver(const Ui::MainSettingsDialog& form, DiskSpaceQuery diskSpace, const ServiceScriptPolicy& scripts);

  void Load(const ApplicationSettings& settings) override;
  void Save(ApplicationSettings& settings) const override;

  void ShowAccount(const ApplicationSettings::Account& account);
  // The default archive; with blockSignals, switching the archive over is
  // not reported.
  void ShowDefaultArchive(const ApplicationSettings::Archive& archive, bool blockSignals);
  bool IsArchiveOn() const;
  // False, after telling the user, when the archive is on and its folder or
  // size will not do: the folder is refused when another archive of
  // `archives` (the dialog's, as the archive manager left them) uses it.
  bool CheckArchive(const ArchiveMap& archives);
  // Starts or stops the start with the system as the check box says.
  void ApplyAutostart();

 signals:
  void LinkRequested();
  void ArchiveManagerRequested();
  void ArchiveSwitched(bool on);

 private slots:
  void OnHiddenModeClicked(bool isChecked);

 private:
  QLabel* personalizationLabel_ = nullptr;
  QPushButton* attachButton_ = nullptr;
  QLabel* regLinkLabel_ = nullptr;
  QGroupBox* archiveBox_ = nullptr;
  QLineEdit* arcPathEdit_ = nullptr;
  QSpinBox* arcSizeSpin_ = nullptr;
  QComboBox* languageCB_ = nullptr;
  QCheckBox* startWithWindowsCheck_ = nullptr;
  QCheckBox* notifyUpdatesCheck_ = nullptr;
  QCheckBox* hiddenModeCheck_ = nullptr;
  ArchiveValidator* archiveValidator_ = nullptr;
  ServiceScriptPolicy scripts_;
};

}  // namespace trovix
