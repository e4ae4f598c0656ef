// The new-configuration flow's camera list: one checkable row per webcam of
// this machine, per DVR/NVR and IP camera configured or added here, per
// device a network search found, and per found device of unknown kind.
// Entering the page starts a search (Next waits for it); its result is
// merged into the list. Devices are added and edited in the camera settings
// dialog (a double-click, or checking a found device); Next writes the
// webcams and the accepted devices into the wizard's working settings and
// asks before going on with none in use.
#pragma once

#include <QModelIndex>
#include <QWizardPage>

#include <memory>

#include "config/ApplicationSettings.h"
#include "wizard/SetupWizardState.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QStandardItem;
class QWizard;

namespace Ui {
class SetupWizardCameraListPage;
}

namespace trovix {

class WizardDeviceList;

class SetupWizardCameraListPage final : public QWizardPage {
  Q_OBJECT

 public:
  // The state must outlive the page. The page moves the cameras of DVR/NVR
  // channels into their DVR/NVR's records of the working settings at once.
  SetupWizardCameraListPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header);
  ~SetupWizardCameraListPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardCameraListPage)

  void initializePage() override;
  // False while a search runs.
  bool isComplete() const override;
  int nextId() const override;
  bool validatePage() override;

  // The page's lists, for the wizard's tests and pictures.
  const WizardDeviceList& Devices() const;

 private slots:
  void SearchCameras();
  void OnSearchFinished();
  void OnUpdateCamList();
  void OnModifyCamera(QModelIndex index);
  void OnModifyWebCamera(int row);
  bool OnModifyDvr(int row);
  bool OnModifyIpCamera(int row);
  // row becomes the device's new row when the dialog identified it.
  bool OnModifyUnknown(int& row);
  void OnCameraChecked(QStandardItem* item);
  void OnAddIpCamera();
  void OnAddDvr();
  void OnLinkActivated(QString link);

 private:
  class Private;
  // Runs an edit that may open settings dialogs; a search ending meanwhile is
  // merged once the edit is over, so the edit's rows stay where they were.
  template <class Edit>
  void RunEdit(Edit edit);
  void AppendRow(int row);
  void UpdateRow(int row);
  void SelectRow(int row);

  std::unique_ptr<Ui::SetupWizardCameraListPage> ui_;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
