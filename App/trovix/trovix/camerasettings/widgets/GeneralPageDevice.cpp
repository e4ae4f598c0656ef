// The General page asks the device itself: a camera probe or a DVR's channel
// query on a pool thread behind the waiting dialog, the identification of a
// found device, and the last check before the dialog accepts.
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <string>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/DeviceIdentification.h"
#include "camerasettings/DvrChannelBuilder.h"
#include "camerasettings/widgets/CustomAsyncUpdater.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "camerasettings/widgets/GeneralPagePrivate.h"
#include "camerasettings/widgets/WaitingWidget.h"
#include "ui_GeneralPage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(GeneralPage)
};

// What a camera probe waits on; the dialog goes before the watcher.
struct UpdaterRun {
  explicit UpdaterRun(QWidget* parent) : dialog(new WaitingWidget(parent)) {}
  ~UpdaterRun() { delete dialog; }
  UpdaterRun(const UpdaterRun&) = delete;
  UpdaterRun& operator=(const UpdaterRun&) = delete;

  QFutureWatcher<introspection::UpdateResult> watcher;
  WaitingWidget* dialog;
};

// Probes the camera on a pool thread while the waiting dialog runs. The task
// holds the updater and the parameters itself, so a dialog closed early (the
// result is then 4) leaves nothing behind that the task still needs.
introspection::UpdateResult RunCameraUpdater(const std::shared_ptr<introspection::CameraUpdater>& updater,
                                             const utils::StringPairList& params, QWidget* parent) {
  UpdaterRun run(parent);
  QObject::connect(&run.watcher, &QFutureWatcherBase::finished, run.dialog, &QDialog::accept);
  run.watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [updater, params] {
    return GuardedUpdate("Camera probe failed", [&] { return updater->Update(params); });
  }));
  run.dialog->exec();
  return run.watcher.isFinished() ? run.watcher.result() : introspection::kNotFinished;
}

// Queries a DVR's channels on a pool thread while the waiting dialog runs; a
// dialog closed early gives kNotFinished.
DvrSubdevicesUpdater::Result RunDvrQuery(const DvrSubdevicesUpdater& request, QWidget* parent) {
  CustomAsyncUpdater<DvrSubdevicesUpdater> runner(new WaitingWidget(parent), &request);
  QObject::connect(&runner.Watcher(), &QFutureWatcherBase::finished, runner.Dialog(), &QDialog::accept,
                   Qt::QueuedConnection);
  runner.StartLater();
  runner.Dialog()->exec();
  if (!runner.Watcher().isFinished()) return DvrSubdevicesUpdater::Result();
  return runner.Watcher().result();
}

}  // namespace

DvrSubdevicesUpdater GeneralPage::MakeDvrRequest(const utils::StringPairList& params, const DvrUpdaterPtr& dvrUpdater,
                                                 int channelCount) const {
  const Private& d = *d_;
  DvrSubdevicesUpdater request;
  request.archives = d.appSettings_->archives;
  request.idGenerator = d.appSettings_->cameraIdGenerator;
  request.params = params;
  request.updater = dvrUpdater;
  request.channels = MergeChannelTables(d.model_.channelsSettings, d.model_.disabledChannels);
  request.channelCount = static_cast<unsigned int>(std::max(channelCount, 0));
  request.manufacturer = ui_->manufCB->currentText();
  request.model = ui_->modelCB->currentText();
  request.dvrId = d.model_.common.id;
  return request;
}

void GeneralPage::TakeDvrChannels(const DvrSubdevicesUpdater::Result& result) {
  Private& d = *d_;
  for (const utils::EntityId id : result.newIds) d.appSettings_->cameraIdGenerator.AddId(id);
  d.model_.channelsSettings = result.channels;
  d.model_.disabledChannels = result.disabledChannels;
  d.model_.externalArchiveUrl = CarryFixTimezone(FromUtf8(result.archiveUrl), d.model_.externalArchiveUrl);
}

void GeneralPage::UpdateDvrChannels(const DvrUpdaterPtr& dvrUpdater, int channelCount) {
  if (!dvrUpdater) return;
  TakeDvrChannels(trovix::MakeDvrChannels(MakeDvrRequest(utils::StringPairList(), dvrUpdater, channelCount)));
  emit ExternalArchiveSupported(d_->model_.externalArchiveUrl);
}

void GeneralPage::ReleaseNewChannelIds() {
  for (const utils::EntityId id : d_->model_.NewChannelIds()) d_->appSettings_->cameraIdGenerator.EraseId(id);
}

introspection::UpdateResult GeneralPage::RunUpdater(const CameraUpdaterPtr& cameraUpdater,
                                                    const DvrUpdaterPtr& dvrUpdater) {
  TakeLoginFields();
  const utils::StringPairList params = MakeConnectParams();
  emit ConnectParamsChanged(params);
  if (d_->catalogue_.UsesDvrCatalogue()) {
    if (d_->model_.common.deviceType != Settings::kDeviceDvr || !dvrUpdater) return introspection::kNotFinished;
    return RunDvrSubdevicesUpdater(dvrUpdater, params, ui_->channelsCB->currentText().toUInt(), DialogParent());
  }
  if (!cameraUpdater) return introspection::kNotFinished;
  return RunCameraUpdater(cameraUpdater, params, DialogParent());
}

introspection::UpdateResult GeneralPage::RunDvrSubdevicesUpdater(const DvrUpdaterPtr& dvrUpdater,
                                                                 const utils::StringPairList& params,
                                                                 unsigned int channelCount, QWidget* parent) {
  const DvrSubdevicesUpdater::Result result =
      RunDvrQuery(MakeDvrRequest(params, dvrUpdater, static_cast<int>(channelCount)), parent);
  if (result.code == introspection::kOk) {
    TakeDvrChannels(result);
    emit ExternalArchiveSupported(d_->model_.externalArchiveUrl);
  }
  return result.code;
}

introspection::UpdateResult GeneralPage::OnUpdateInfo() {
  Private& d = *d_;
  const int kind = d.model_.common.deviceType;
  if (kind == Settings::kDeviceUnidentified) return IdentifyDevice();
  if (kind != Settings::kDeviceIpCamera && kind != Settings::kDeviceDvr) return introspection::kOk;

  const std::string manufacturer =
      Utf8(d.model_.connection.backendProtocol.isEmpty() ? ui_->manufCB->currentText()
                                                         : d.model_.connection.backendProtocol);
  const bool needsNetwork = kind == Settings::kDeviceIpCamera
                                ? d.catalogue_.Factory().HasNoInstantUpdateCamera(manufacturer)
                                : d.catalogue_.Factory().HasNoInstantUpdateDvr(manufacturer);
  if (!needsNetwork) return introspection::kOk;
  const introspection::UpdateResult result = RunUpdater(d.catalogue_.Camera(), d.catalogue_.Dvr());
  if (result != introspection::kOk) {
    ShowUpdateError(result);
    return result;
  }
  if (!d.model_.connection.backendProtocol.isEmpty()) {
    const CameraUpdaterPtr cameraUpdater = d.catalogue_.Camera();
    const DvrUpdaterPtr dvrUpdater = d.catalogue_.Dvr();
    ui_->manufCB->setCurrentText(QString::fromUtf8(BracketedName(Utf8(d.model_.connection.backendProtocol)).c_str()));
    d.catalogue_.Restore(cameraUpdater, dvrUpdater);
    d.model_.connection.backendProtocol.clear();
    UpdateProtocolHint();
  }
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), -1);
  return introspection::kOk;
}

IdentificationRequest GeneralPage::MakeIdentificationRequest() {
  Private& d = *d_;
  TakeLoginFields();
  IdentificationRequest request;
  request.params = MakeConnectParams();
  emit ConnectParamsChanged(request.params);
  const std::string model = CatalogueModelKey(ui_->modelCB->currentText());
  const std::string manufacturer = Utf8(ui_->manufCB->currentText());
  request.camera = d.catalogue_.Factory().CameraUpdater(manufacturer, model);
  if (const DvrUpdaterPtr dvr = d.catalogue_.Factory().DvrUpdater(manufacturer, model)) {
    request.dvr = MakeDvrRequest(request.params, dvr, ui_->channelsCB->currentText().toInt());
  }
  return request;
}

introspection::UpdateResult GeneralPage::IdentifyDevice() {
  // One identification at a time: the waiting dialogs' loops below run the
  // dialog's own events, its identification on opening too.
  if (d_->identification_->IsRunning() || d_->identifyingHere_) return introspection::kNotFinished;
  const QScopedValueRollback<bool> here(d_->identifyingHere_, true);
  const IdentificationRequest request = MakeIdentificationRequest();
  IdentificationOutcome outcome;
  if (request.camera) {
    outcome.camera = RunCameraUpdater(request.camera, request.params, DialogParent());
    outcome.takesChannel =
        outcome.camera == introspection::kOk && request.camera->AvailableParameters().count("channel") != 0;
  }
  outcome.askedAsDvr = request.dvr.updater != nullptr;
  if (outcome.askedAsDvr) outcome.dvr = RunDvrQuery(request.dvr, DialogParent());
  ShowUpdateError(outcome.Failure());
  ApplyIdentification(request, outcome);
  return introspection::kOk;
}

void GeneralPage::Identify() {
  Private& d = *d_;
  if (d.model_.common.deviceType != Settings::kDeviceUnidentified || d.identification_->IsRunning() ||
      d.identifyingHere_) {
    return;
  }
  const IdentificationRequest request = MakeIdentificationRequest();
  ui_->identifyLabel->setText(Texts::tr("Identifying the device..."));
  ui_->identifyLabel->show();
  ui_->pbUpd->setEnabled(false);
  d.identification_->Start(request, [this, request](const IdentificationOutcome& outcome) {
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

bool GeneralPage::IsIdentifying() const { return d_->identification_->IsRunning(); }

void GeneralPage::ApplyIdentification(const IdentificationRequest& request, const IdentificationOutcome& outcome) {
  Private& d = *d_;
  const IdentifiedKind becomes = outcome.Kind();
  if (becomes.camera) {
    d.model_.common.deviceType = Settings::kDeviceIpCamera;
    d.catalogue_.SetKind(d.model_.common.dvrId.IsValid(), d.model_.common.dvrId.IsValid());
  } else if (becomes.dvr) {
    // The query's channel records are taken only for a DVR/NVR; a camera's
    // would hold channel ids no camera uses.
    TakeDvrChannels(outcome.dvr);
    emit ExternalArchiveSupported(d.model_.externalArchiveUrl);
    d.model_.common.deviceType = Settings::kDeviceDvr;
    d.catalogue_.SetKind(true, false);
  } else {
    return;
  }
  ApplyModelSelection(request.camera, request.dvr.updater, -1);
  emit DeviceTypeChanged();
}

bool GeneralPage::PrepareAccept() {
  Private& d = *d_;
  for (const utils::EntityId id : d.model_.DropNewDisabledChannels()) d.appSettings_->cameraIdGenerator.EraseId(id);
  bool answer = true;
  if (!ui_->hostEdit->text().isEmpty() && !d.catalogue_.IsDvrChannel() &&
      d.model_.connection.backendProtocol.isEmpty()) {
    answer = OnUpdateInfo() == introspection::kOk;
  }
  if (d.model_.channelsSettings.size() < d.model_.enabledChannelCount) {
    const auto button = QMessageBox::warning(
        DialogParent(), QStringLiteral("Korvane Server"),
        Texts::tr(
            "The new configuration has fewer available channels than the previous one. Do you really want to apply "
            "the new configuration?"),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (button == QMessageBox::Cancel) answer = false;
  }
  return answer;
}

}  // namespace trovix
