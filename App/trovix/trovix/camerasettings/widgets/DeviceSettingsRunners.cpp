/*
 * Each runner builds a DeviceSettingsDialog as a local, loads the caller's record into it, blocks
 * in exec() and reads the pages back into the record only after acceptance. The runner for a new
 * camera first completes the record and then goes through the plain camera runner, so both take
 * the same path.
 */
#include "camerasettings/widgets/DeviceSettingsRunners.h"

#include <QCoreApplication>

#include "camerasettings/widgets/DeviceSettingsDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the desktop's forms are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(DeviceSettingsDialog)
};

}  // namespace

bool RunIpcamSettingsDialog(trovix::ApplicationSettings::IpCamera& camera, trovix::ApplicationSettings& settings,
                            QWidget* parent, const QString& title) {
  trovix::DeviceSettingsDialog dialog(settings, parent);
  if (!title.isEmpty()) dialog.setWindowTitle(title);
  dialog.SetIpCamera(camera);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetIpCamera(camera);
  return true;
}

bool RunNewIpcamSettingsDialog(trovix::ApplicationSettings::IpCamera& camera, trovix::ApplicationSettings& settings,
                               QWidget* parent) {
  // Only an id drawn here goes back when the dialog is cancelled.
  utils::EntityId drawnId;
  // A camera that comes with a valid id keeps it, and drawnId stays invalid, which is how the
  // cancel path tells the two cases apart.
  if (!camera.id.IsValid()) {
    drawnId = settings.cameraIdGenerator.GenerateId();
    camera.id = drawnId;
  }
  // Set before the dialog runs, because the dialog loads the record as it stands at that moment.
  if (!camera.archiveId.IsValid()) camera.archiveId = trovix::DefaultArchiveId(settings);
  if (RunIpcamSettingsDialog(camera, settings, parent, EmptyDialogTitle())) return true;
  // Only the generator is put back: after a false result the record still carries the returned id
  // and the archive chosen above.
  if (drawnId.IsValid()) settings.cameraIdGenerator.EraseId(drawnId);
  return false;
}

bool RunDvrSettingsDialog(trovix::ApplicationSettings::Dvr& dvr, trovix::ApplicationSettings& settings, QWidget* parent,
                          const QString& title) {
  trovix::DeviceSettingsDialog dialog(settings, parent);
  if (!title.isEmpty()) dialog.setWindowTitle(title);
  dialog.SetDvr(dvr);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Read while the dialog is still alive: its pages hold the edits and go when this function
  // returns.
  dialog.GetDvr(dvr);
  return true;
}

bool RunWebcamSettingsDialog(trovix::ApplicationSettings::WebCamera& webcam, trovix::ApplicationSettings& settings,
                             QWidget* parent, const QString& title) {
  trovix::DeviceSettingsDialog dialog(settings, parent);
  if (!title.isEmpty()) dialog.setWindowTitle(title);
  dialog.SetWebCamera(webcam);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetWebCamera(webcam);
  return true;
}

QString EmptyDialogTitle() { return QString(); }

QString DvrSettingsTitle() { return Texts::tr("DVR/NVR settings"); }

}  // namespace trovix
