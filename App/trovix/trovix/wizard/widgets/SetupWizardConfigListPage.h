// The restore flow's list page: the server configurations stored in the
// cloud account, one row each with a check box, exactly one of which the
// user chooses. Next restores the chosen one into the wizard's working
// settings, keeping this machine's window, language and external modules and
// repairing or switching off archives that cannot be used here (asking the
// user first). The copy flow's list page derives from it.
#pragma once

#include <QModelIndex>
#include <QWizardPage>

#include <memory>

#include "config/ApplicationSettings.h"
#include "wizard/ConfigurationList.h"
#include "wizard/SetupWizardState.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QStandardItem;
class QStandardItemModel;
class QWizard;

namespace Ui {
class SetupWizardConfigListPage;
}

namespace trovix {

class SetupWizardConfigListPage : public QWizardPage {
  Q_OBJECT

 public:
  // The state must outlive the page.
  SetupWizardConfigListPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header, int nextId);
  ~SetupWizardConfigListPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardConfigListPage)

  bool isComplete() const override;
  bool validatePage() override;
  int nextId() const override;

  // True once a configuration was restored; never cleared.
  bool IsRestored() const { return restored_; }
  // The checked configuration (the first from the top); an empty record when
  // none is checked.
  korvane_rest::version3::ConfigurationInfo GetSelectedConfiguration() const;

  // Asks before the configuration of a server that is online is taken; true
  // when it is not online or the user answers Yes.
  static bool ConfirmConnectedServer(QWidget* parent, const korvane_rest::version3::ConfigurationInfo& config);
  // The settings the configuration text describes, with this machine's
  // window geometry, maximized state, language and external modules taken
  // from `current`, no hardware acceleration, the server named after the
  // configuration and the faces module's places made valid here. False, and
  // `out` unchanged, when the text is no configuration (not JSON, or a value
  // of the wrong type).
  static bool ParseConfiguration(ApplicationSettings& out, const ApplicationSettings& current,
                                 const korvane_rest::version3::ConfigurationInfo& config);
  // Restores the configuration into the working settings; false (and the
  // working settings unchanged) when it does not parse or the user declines
  // its faulty archives.
  bool ApplyConfiguration(const korvane_rest::version3::ConfigurationInfo& config);

 public slots:
  void setConfigs(korvane_rest::version3::Client::ConfigurationInfoList configs);
  void onChecked(QStandardItem* item);
  void onSelected(QModelIndex index);

 protected:
  bool event(QEvent* event) override;
  void AdjustColumnWidths();

  // Sets every archive's local flag from its path, makes the first archive
  // the default when no local one is, and switches off each local archive
  // whose folder cannot hold it; the default one then moves to the data
  // directory's "archive" folder, unless only its size does not fit and
  // `moveWhenTooSmall` is false. True when an archive was found faulty.
  static bool RepairArchives(ApplicationSettings& settings, bool moveWhenTooSmall);
  // Asks whether to go on with the faulty archives switched off.
  static bool ConfirmDisabledArchives(QWidget* parent, const QString& question);

  ApplicationSettings& WorkingSettings() { return *settings_; }
  Ui::SetupWizardConfigListPage& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::SetupWizardConfigListPage> ui_;
  ApplicationSettings* settings_;
  QStandardItemModel* model_;
  korvane_rest::version3::Client::ConfigurationInfoList configs_;
  bool restored_ = false;
  int nextId_;
};

// Empties the "hwaccel" member of restored or copied settings: an object or
// array loses its members; any other value becomes null.
void EmptyHwaccel(ApplicationSettings& settings);

}  // namespace trovix
