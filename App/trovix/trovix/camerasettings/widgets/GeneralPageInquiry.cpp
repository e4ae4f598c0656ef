// The General page asks the device: "Update configuration", the
// identification of a found device on opening, and the messages of a failed
// answer. What is asked and what the answers fill in is DeviceInquiry's.
#include "camerasettings/widgets/GeneralPage.h"

#include <QMessageBox>

#include "camerasettings/widgets/GeneralPagePrivate.h"
#include "camerasettings/widgets/HostWindow.h"
#include "ui_GeneralPage.h"

namespace trovix {

using general_page::Texts;
using general_page::Utf8;

// The result can be null when the page is hidden and no window stands above its own; a message box
// then opens without a parent.
QWidget* GeneralPage::DialogParent() { return isVisible() ? this : FindHostWindow(this); }

// Results outside the listed cases, kOk among them, show nothing, so a caller may pass an outcome
// on without testing it first, as IdentifyDevice does.
void GeneralPage::ShowUpdateError(introspection::UpdateResult result) {
  const QString title = QStringLiteral("Korvane Server");
  switch (result) {
    case introspection::kAuthorizationFailed:
      QMessageBox::warning(DialogParent(), title, Texts::tr("Incorrect username or password"), QMessageBox::Ok);
      break;
    case introspection::kServiceUnavailable:
    case introspection::kNotSupported:
    case introspection::kNotFinished:
      QMessageBox::critical(DialogParent(), title,
                            Texts::tr("ONVIF is not supported by the device or device settings are incorrect.\n"
                                      "Please check the device settings and try again."),
                            QMessageBox::Ok);
      break;
    default: break;
  }
}

void GeneralPage::ReleaseNewChannelIds() { d_->inquiry_.ReleaseNewChannelIds(); }

// There are three ways through: an unidentified device goes to IdentifyDevice, a manufacturer that
// needs no probe returns kOk with the page untouched, and the rest are probed with the form. Only
// a successful probe reaches ApplyModelSelection.
introspection::UpdateResult GeneralPage::OnUpdateInfo() {
  Private& d = *d_;
  if (d.model_.common.deviceType == Settings::kDeviceUnidentified) return IdentifyDevice();
  if (!d.inquiry_.NeedsProbe(ui_->manufCB->currentText())) return introspection::kOk;
  const introspection::UpdateResult result = d.inquiry_.Probe(TakeForm());
  if (result != introspection::kOk) {
    ShowUpdateError(result);
    return result;
  }
  if (!d.model_.connection.backendProtocol.isEmpty()) {
    // The device answered through the protocol it was found with: the combo
    // names that protocol now, and its updaters stay.
    const CameraUpdaterPtr cameraUpdater = d.catalogue_.Camera();
    // Both updaters are read before the combo changes, because the combo's choice decides which
    // pair the catalogue holds; Restore then puts this pair back.
    const DvrUpdaterPtr dvrUpdater = d.catalogue_.Dvr();
    ui_->manufCB->setCurrentText(QString::fromUtf8(BracketedName(Utf8(d.model_.connection.backendProtocol)).c_str()));
    d.catalogue_.Restore(cameraUpdater, dvrUpdater);
    // Cleared only after the combo has taken the name from it; while it is set, UpdateHttpPortRows
    // prefers it to the combo's text.
    d.model_.connection.backendProtocol.clear();
    UpdateProtocolHint();
  }
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), -1);
  return introspection::kOk;
}

introspection::UpdateResult GeneralPage::IdentifyDevice() {
  // One identification at a time: the waiting dialogs' loops run the
  // dialog's own events, its identification on opening too.
  if (d_->inquiry_.IsIdentifying()) return introspection::kNotFinished;
  const IdentificationRequest request = d_->inquiry_.IdentificationRequestFor(TakeForm());
  // The callback holds the request by reference, so it has to run before this method returns.
  // Identify, whose callback runs later, captures a copy.
  d_->inquiry_.IdentifyHere(request, [this, &request](const IdentificationOutcome& outcome) {
    ShowUpdateError(outcome.Failure());
    ApplyIdentification(request, outcome);
  });
  // This is kOk even when the identification failed: the callback has already shown that failure.
  return introspection::kOk;
}

// Does the same work as IdentifyDevice without holding up the page, and reports a failure in the
// label instead of a message box. The update button stays disabled until the callback enables it
// again.
void GeneralPage::Identify() {
  Private& d = *d_;
  if (d.model_.common.deviceType != Settings::kDeviceUnidentified || d.inquiry_.IsIdentifying()) return;
  const IdentificationRequest request = d.inquiry_.IdentificationRequestFor(TakeForm());
  ui_->identifyLabel->setText(Texts::tr("Identifying the device..."));
  ui_->identifyLabel->show();
  ui_->pbUpd->setEnabled(false);
  d.inquiry_.IdentifyInBackground(request, [this, request](const IdentificationOutcome& outcome) {
    ui_->pbUpd->setEnabled(true);
    const introspection::UpdateResult failure = outcome.Failure();
    if (failure == introspection::kOk) {
      ui_->identifyLabel->hide();
    } else {
      ui_->identifyLabel->setText(
          failure == introspection::kAuthorizationFailed
              ? Texts::tr("The device did not accept the username or password. Correct them and press "
                          "\"Update configuration\".")
              : Texts::tr("The device could not be identified. Check its address and press "
                          "\"Update configuration\"."));
    }
    ApplyIdentification(request, outcome);
  });
}

bool GeneralPage::IsIdentifying() const { return d_->inquiry_.IsIdentifyingInBackground(); }

// When TakeIdentification refuses the outcome, nothing changes and no signal goes out. Otherwise
// the updaters come from the request, not from the catalogue, whose choice may have moved on
// during a background run. DeviceTypeChanged follows last, so its receivers find the model
// selection already applied.
void GeneralPage::ApplyIdentification(const IdentificationRequest& request, const IdentificationOutcome& outcome) {
  if (!d_->inquiry_.TakeIdentification(outcome)) return;
  ApplyModelSelection(request.camera, request.dvr.updater, -1);
  emit DeviceTypeChanged();
}

}  // namespace trovix
