// The General page asks the device itself: a camera probe or a DVR's channel
// query on a pool thread behind the waiting dialog, the identification of a
// found device, and the last check before the dialog accepts.
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <string>

#include "camerasettings/CatalogueChoice.h"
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
  if (d_->useDvrCatalogue_) {
    if (d_->model_.common.deviceType != Settings::kDeviceDvr || !dvrUpdater) return introspection::kNotFinished;
    return RunDvrSubdevicesUpdater(dvrUpdater, params, ui_->channelsCB->currentText().toUInt(), DialogParent());
  }
  if (!cameraUpdater) return introspection::kNotFinished;
  return RunCameraUpdater(cameraUpdater, params, DialogParent());
}

introspection::UpdateResult GeneralPage::RunDvrSubdevicesUpdater(const DvrUpdaterPtr& dvrUpdater,
                                                                 const utils::StringPairList& params,
                                                                 unsigned int channelCount, QWidget* parent) {
  const DvrSubdevicesUpdater request = MakeDvrRequest(params, dvrUpdater, static_cast<int>(channelCount));
  DvrSubdevicesUpdater::Result result;
  {
    CustomAsyncUpdater<DvrSubdevicesUpdater> runner(new WaitingWidget(parent), &request);
    QObject::connect(&runner.Watcher(), &QFutureWatcherBase::finished, runner.Dialog(), &QDialog::accept,
                     Qt::QueuedConnection);
    runner.StartLater();
    runner.Dialog()->exec();
    if (!runner.Watcher().isFinished()) return introspection::kNotFinished;
    result = runner.Watcher().result();
  }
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
  const bool needsNetwork = kind == Settings::kDeviceIpCamera ? d.factory_.HasNoInstantUpdateCamera(manufacturer)
                                                              : d.factory_.HasNoInstantUpdateDvr(manufacturer);
  if (!needsNetwork) return introspection::kOk;
  const introspection::UpdateResult result = RunUpdater(d.cameraUpdater_, d.dvrUpdater_);
  if (result != introspection::kOk) {
    ShowUpdateError(result);
    return result;
  }
  if (!d.model_.connection.backendProtocol.isEmpty()) {
    const CameraUpdaterPtr cameraUpdater = d.cameraUpdater_;
    const DvrUpdaterPtr dvrUpdater = d.dvrUpdater_;
    ui_->manufCB->setCurrentText(QString::fromUtf8(BracketedName(Utf8(d.model_.connection.backendProtocol)).c_str()));
    d.cameraUpdater_ = cameraUpdater;
    d.dvrUpdater_ = dvrUpdater;
    d.model_.connection.backendProtocol.clear();
    UpdateProtocolHint();
  }
  ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, -1);
  return introspection::kOk;
}

introspection::UpdateResult GeneralPage::IdentifyDevice() {
  Private& d = *d_;
  const utils::StringPairList params = MakeConnectParams();
  const std::string model = CatalogueModelKey(ui_->modelCB->currentText());
  const std::string manufacturer = Utf8(ui_->manufCB->currentText());

  const CameraUpdaterPtr camera = d.factory_.CameraUpdater(manufacturer, model);
  const introspection::UpdateResult cameraResult =
      camera ? RunCameraUpdater(camera, params, DialogParent()) : introspection::kNotFinished;
  const bool passedAsCamera = cameraResult == introspection::kOk;
  const bool takesChannel = passedAsCamera && camera->AvailableParameters().count("channel") != 0;

  const DvrUpdaterPtr dvr = d.factory_.DvrUpdater(manufacturer, model);
  IdentifiedKind becomes = DecideIdentifiedKind(passedAsCamera, takesChannel, false, false);
  if (dvr) {
    const ChannelMaps channels = GetChannelMaps();
    const QString archive = d.model_.externalArchiveUrl;
    d.model_.common.deviceType = Settings::kDeviceDvr;
    d.useDvrCatalogue_ = true;
    const introspection::UpdateResult dvrResult = RunUpdater(camera, dvr);
    d.model_.common.deviceType = Settings::kDeviceUnidentified;
    d.useDvrCatalogue_ = false;
    becomes = DecideIdentifiedKind(passedAsCamera, takesChannel, true, dvrResult == introspection::kOk);
    if (dvrResult == introspection::kOk) {
      if (becomes.camera) {
        // The query's channel records are no camera's: their ids go back.
        ReleaseNewChannelIds();
        d.model_.channelsSettings = channels.channels;
        d.model_.disabledChannels = channels.disabledChannels;
        d.model_.externalArchiveUrl = archive;
      }
    } else if (!passedAsCamera) {
      ShowUpdateError(dvrResult);
    }
  } else if (!passedAsCamera) {
    ShowUpdateError(cameraResult);
  }

  if (becomes.camera) {
    d.model_.common.deviceType = Settings::kDeviceIpCamera;
    d.isDvrChannel_ = d.model_.common.dvrId.IsValid();
    d.useDvrCatalogue_ = d.isDvrChannel_;
  } else if (becomes.dvr) {
    d.model_.common.deviceType = Settings::kDeviceDvr;
    d.isDvrChannel_ = false;
    d.useDvrCatalogue_ = true;
  }
  if (becomes.camera || becomes.dvr) {
    ApplyModelSelection(camera, dvr, -1);
    emit DeviceTypeChanged();
  }
  return introspection::kOk;
}

bool GeneralPage::PrepareAccept() {
  Private& d = *d_;
  for (const utils::EntityId id : d.model_.DropNewDisabledChannels()) d.appSettings_->cameraIdGenerator.EraseId(id);
  bool answer = true;
  if (!ui_->hostEdit->text().isEmpty() && !d.isDvrChannel_ && d.model_.connection.backendProtocol.isEmpty()) {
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
