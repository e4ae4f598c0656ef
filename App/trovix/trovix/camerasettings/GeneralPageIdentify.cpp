// Asking the device itself: the updaters of the catalogue choice, the probes
// behind the waiting dialog, identifying a found device, building a DVR's
// channel records, and the last step before the dialog accepts.
#include <QFutureWatcher>
#include <QMessageBox>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "camerasettings/CustomAsyncUpdater.h"
#include "camerasettings/GeneralPage.h"
#include "camerasettings/GeneralPagePrivate.h"
#include "camerasettings/WaitingWidget.h"
#include "introspection/custom_updater.h"
#include "ulxlog/log.h"
#include "ui_GeneralPage.h"

namespace trovix {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// A failure inside a task is a device that could not be asked; it must not
// leave the task as an exception the GUI thread would meet in the future.
template <class F>
introspection::UpdateResult Guarded(const char* what, F&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << what << ": " << e.what();
    return introspection::kServiceUnavailable;
  }
}

// What a camera probe waits on; the dialog goes before the watcher.
struct UpdaterRun {
  explicit UpdaterRun(QWidget* parent) : dialog(new WaitingWidget(parent)) {}
  ~UpdaterRun() { delete dialog; }
  // The struct owns the dialog through a raw pointer, so a copy would delete it twice.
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
  // The connection is made before the future is set, so even a probe that ends at once closes the
  // dialog. The watcher delivers its signal through the event loop, which exec() runs below.
  QObject::connect(&run.watcher, &QFutureWatcherBase::finished, run.dialog, &QDialog::accept);
  run.watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [updater, params] {
    return Guarded("Camera probe failed", [&] { return updater->Update(params); });
  }));
  run.dialog->exec();
  // If the user closed the dialog first, the task is still running. Calling result() then would
  // block the GUI thread until the device answered, so the watcher is asked first.
  return run.watcher.isFinished() ? run.watcher.result() : introspection::kNotFinished;
}

// The default archive of new channels: the first flagged as default, else
// archive 0 when it exists, else none.
utils::EntityId DefaultArchiveId(const std::map<utils::EntityId, ApplicationSettings::Archive>& archives) {
  for (const auto& entry : archives) {
    if (entry.second.isDefault) return entry.first;
  }
  const utils::EntityId zero = utils::EntityId::FromInt(0);
  return archives.count(zero) != 0 ? zero : utils::EntityId();
}

// A small description with a main URL, md and channel count. SelectUpdaters uses it with empty
// values as the neutral fallback once a DVR updater already exists.
introspection::DvrDescription MakeDvrDescription(const std::string& mainUrl, const std::string& md,
                                                 std::uint32_t channelCount) {
  introspection::DvrDescription description;
  description.urls.main = mainUrl;
  description.transport = introspection::kUnset;
  description.md = md;
  description.channels = {channelCount};
  return description;
}

}  // namespace

// Queries the DVR and then builds its channel records from the request alone, without touching the
// page. The caller takes the result over in TakeDvrChannels. If the update fails, only the code is
// filled in and the tables stay empty.
DvrSubdevicesUpdater::Result DvrSubdevicesUpdater::Run() const {
  Result result;
  if (!updater) return result;
  result.code = Guarded("DVR channel query failed", [this] { return updater->Update(params); });
  if (result.code != introspection::kOk) return result;
  // Building the records asks the updater further questions, so it needs its own handler; Guarded
  // can only pass on a bare result code. The result made in the handler has empty tables, so
  // nothing half built reaches the page.
  try {
    return GeneralPage::MakeDvrChannels(*this);
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << "DVR channel query failed: " << e.what();
    return Result{introspection::kServiceUnavailable, {}, {}, {}, {}};
  }
}

// Matches the known channels with the identifiers the updater reports. Known and reported channels
// stay enabled, known but unreported ones become disabled, and reported but unknown ones get new
// records. With known keys 1, 2, 5 and identifiers 1, 2, 3, 4 the result is channels 1 to 4, of
// which 3 and 4 are new, and a disabled 5.
DvrSubdevicesUpdater::Result GeneralPage::MakeDvrChannels(const DvrSubdevicesUpdater& request) {
  DvrSubdevicesUpdater::Result result;
  const utils::EntityId defaultArchive = DefaultArchiveId(request.archives);
  // Ids are drawn from a copy of the generator. They count as taken only when TakeDvrChannels
  // enters newIds, so a query that is abandoned reserves nothing.
  utils::EntityId::Generator ids = request.idGenerator;
  const auto newId = [&ids, &result] {
    const utils::EntityId id = ids.GenerateId();
    result.newIds.push_back(id);
    return id;
  };

  std::uint32_t count = request.channelCount;
  // A count of 0 asks for the number in the updater's own description, and an empty list there
  // gives 0 channels.
  if (count == 0) {
    const auto description = request.updater->GetDeviceInfo();
    count = description->channels.empty() ? 0 : description->channels.front();
  }
  std::vector<std::string> identifiers = request.updater->ChannelsId(count);
  introspection::ChannelMap noted;

  for (const auto& entry : request.channels) {
    const std::string key = Utf8(entry.first);
    const auto found = std::find(identifiers.begin(), identifiers.end(), key);
    if (found == identifiers.end()) {
      // The record is kept whole, id included, so a channel that is reported again later continues
      // with the same id and settings. PrepareAccept clears out those still disabled.
      result.disabledChannels.insert(entry);
      continue;
    }
    ApplicationSettings::IpCamera channel = entry.second;
    FillChannelFromDescription(channel, key, request.updater);
    // Existing ids and archives are kept, and only missing ones are filled in, so settings made
    // earlier for a channel survive a new query.
    if (!channel.id.IsValid()) channel.id = newId();
    if (!channel.archiveId.IsValid()) channel.archiveId = defaultArchive;
    noted[channel.id] = key;
    result.channels[entry.first] = channel;
    // Removing each match leaves exactly the identifiers without a record for the loop below. The
    // iterator is invalid after this and must not be used again.
    identifiers.erase(found);
  }
  for (const std::string& identifier : identifiers) {
    ApplicationSettings::IpCamera channel;
    channel.id = newId();
    channel.archiveId = defaultArchive;
    channel.dvrId = request.dvrId;
    channel.manufacturer = request.manufacturer;
    channel.model = request.model;
    // The number follows the channels collected so far: with two known channels matched, the first
    // new one is named "Camera 3".
    channel.name = tr("Camera %1").arg(result.channels.size() + 1);
    FillChannelFromDescription(channel, identifier, request.updater);
    noted[channel.id] = identifier;
    result.channels[QString::fromUtf8(identifier.c_str())] = channel;
  }
  // The updater gets the table from camera id to channel identifier, so this must wait until every
  // channel in both loops has its id.
  result.archiveUrl = request.updater->UpdateArchive(noted).Value();
  result.code = introspection::kOk;
  return result;
}

// Chooses the updater for a maker and model, in the camera or the DVR catalogue as
// useDvrCatalogue_ says, and leaves the other catalogue's updater untouched. The default model
// text is not a model name and is passed as an empty string.
void GeneralPage::SelectUpdaters(const QString& manufacturer, const QString& model) {
  Private& d = *d_;
  const std::string m = Utf8(manufacturer);
  const std::string n = model == DefaultModelText() ? std::string() : Utf8(model);
  const std::string& protocol = Utf8(d.connection_.backendProtocol);
  if (!d.useDvrCatalogue_) {
    const CameraUpdaterPtr old = d.cameraUpdater_;
    // On the first selection there is no old updater, so the fallback given to the factory carries
    // the page's own URLs and settings. Later selections pass a blank one, so that the values of
    // the earlier choice do not slip into the new one.
    const CameraUpdaterPtr custom = introspection::MakeCustomIntrospector(
        old ? introspection::CameraDescription() : MakeCustomCameraDescription(d.ptzUrl_, d.mdType_,
                                                                                Utf8(d.externalArchiveUrl_)),
        {});
    d.cameraUpdater_ = d.factory_.CameraUpdater(m, n, custom);
    // The flag records that the catalogue had no updater for this maker. OnEditUrl and
    // OnPtzChanged rely on it to know that the updater must be rebuilt when the URLs change.
    d.usesCustomUpdater_ = !d.cameraUpdater_;
    if (!d.cameraUpdater_) {
      introspection::CameraDescription description;
      // The device's own archive stays: a camera of no catalogue maker would
      // otherwise lose its edge archive the moment the dialog opens.
      if (!old) {
        description = MakeCustomCameraDescription(d.ptzUrl_, d.mdType_, Utf8(d.externalArchiveUrl_));
      } else {
        description.urls = {Utf8(d.urls_.urlHigh), Utf8(d.urls_.urlMedium), Utf8(d.urls_.urlLow),
                            Utf8(d.urls_.urlPreview)};
        // With no main URL the description still gets an RTSP scheme, with the host left blank.
        if (description.urls.main.empty()) description.urls.main = "rtsp:///";
        // The PTZ URL is taken from the old updater, which is why the old pointer was kept before
        // the member was replaced.
        description.ptz = old->GetDeviceInfo().Value().ptz;
        description.archive = Utf8(d.externalArchiveUrl_);
        description.transport = introspection::kUnset;
      }
      d.cameraUpdater_ = introspection::MakeCustomIntrospector(description, {});
    }
    if (!protocol.empty()) {
      // A backend protocol takes the place of the maker's updater, which is handed to the factory
      // as the fallback. If the factory returns null, the updater chosen above stays.
      if (CameraUpdaterPtr backend = d.factory_.CameraUpdater(protocol, std::string(), d.cameraUpdater_)) {
        d.cameraUpdater_ = backend;
      }
    }
    return;
  }
  const DvrUpdaterPtr old = d.dvrUpdater_;
  const DvrUpdaterPtr custom = introspection::MakeCustomDvrIntrospector(
      old ? MakeDvrDescription(std::string(), std::string(), 0) : MakePageDvrDescription(d.mdType_, d.common_.channels),
      {});
  d.dvrUpdater_ = d.factory_.DvrUpdater(m, n, custom);
  if (!protocol.empty()) {
    // As for cameras, the backend updater replaces the chosen one only if the factory returns one.
    // The member may still be null after this, so users of it check before calling.
    if (DvrUpdaterPtr backend = d.factory_.DvrUpdater(protocol, std::string(), d.dvrUpdater_)) {
      d.dvrUpdater_ = backend;
    }
  }
}

// Reads the fields once more and runs the slow query behind the waiting dialog. In the DVR
// catalogue only a DVR itself is queried; a camera that is one of its channels gets kNotFinished,
// as does a missing updater.
introspection::UpdateResult GeneralPage::RunUpdater(const CameraUpdaterPtr& cameraUpdater,
                                                    const DvrUpdaterPtr& dvrUpdater) {
  TakeLoginFields();
  const utils::StringPairList params = MakeConnectParams();
  emit ConnectParamsChanged(params);
  if (d_->useDvrCatalogue_) {
    if (d_->common_.deviceType != Settings::kDeviceDvr || !dvrUpdater) return introspection::kNotFinished;
    // Text that is not a number converts to 0, which MakeDvrChannels takes as "use the device's
    // own count".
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
    // The inner block ends the runner before the channels are taken over, so the receivers of
    // ExternalArchiveSupported are not called while the query is still held open.
    CustomAsyncUpdater<DvrSubdevicesUpdater> runner(new WaitingWidget(parent), &request);
    // With the queued connection accept() arrives through the event loop, so a query that ends
    // very quickly cannot close the dialog before exec() has started.
    QObject::connect(&runner.Watcher(), &QFutureWatcherBase::finished, runner.Dialog(), &QDialog::accept,
                     Qt::QueuedConnection);
    runner.StartLater();
    runner.Dialog()->exec();
    if (!runner.Watcher().isFinished()) return introspection::kNotFinished;
    result = runner.Watcher().result();
  }
  // Only a complete answer replaces the channel tables. After a failure or an early close the page
  // keeps the channels it had.
  if (result.code == introspection::kOk) {
    TakeDvrChannels(result);
    emit ExternalArchiveSupported(d_->externalArchiveUrl_);
  }
  return result.code;
}

// Asks the device where the catalogue needs it. An unidentified device goes to IdentifyDevice, and
// types other than camera and DVR count as done. PrepareAccept lets the dialog close only on kOk.
introspection::UpdateResult GeneralPage::OnUpdateInfo() {
  Private& d = *d_;
  const int kind = d.common_.deviceType;
  if (kind == Settings::kDeviceUnidentified) return IdentifyDevice();
  if (kind != Settings::kDeviceIpCamera && kind != Settings::kDeviceDvr) return introspection::kOk;

  const std::string manufacturer =
      Utf8(d.connection_.backendProtocol.isEmpty() ? ui_->manufCB->currentText() : d.connection_.backendProtocol);
  const bool needsNetwork = kind == Settings::kDeviceIpCamera ? d.factory_.HasNoInstantUpdateCamera(manufacturer)
                                                              : d.factory_.HasNoInstantUpdateDvr(manufacturer);
  // Makers with an instant update were already served by FastUpdate in ApplyConnectionFields, so
  // no network query is made for them.
  if (!needsNetwork) return introspection::kOk;
  const introspection::UpdateResult result = RunUpdater(d.cameraUpdater_, d.dvrUpdater_);
  if (result != introspection::kOk) {
    ShowUpdateError(result);
    return result;
  }
  if (!d.connection_.backendProtocol.isEmpty()) {
    // Changing the combo text can set off a new selection that replaces both updaters. The ones
    // just probed hold the device's answers, so they are kept here and put back afterwards. The
    // protocol is cleared last because it takes precedence over the combo box as long as it is
    // set.
    const CameraUpdaterPtr cameraUpdater = d.cameraUpdater_;
    const DvrUpdaterPtr dvrUpdater = d.dvrUpdater_;
    ui_->manufCB->setCurrentText(QString::fromUtf8(BracketedName(Utf8(d.connection_.backendProtocol)).c_str()));
    d.cameraUpdater_ = cameraUpdater;
    d.dvrUpdater_ = dvrUpdater;
    d.connection_.backendProtocol.clear();
    UpdateProtocolHint();
  }
  ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, -1);
  return introspection::kOk;
}

// Probes the device first as a camera and then as a DVR. If both succeed, the camera wins unless
// its updater takes a "channel" parameter, which points to a device with several channels. If just
// one succeeds, that one decides; if neither does, the type stays unidentified and the error is
// shown.
introspection::UpdateResult GeneralPage::IdentifyDevice() {
  Private& d = *d_;
  const utils::StringPairList params = MakeConnectParams();
  const std::string model =
      ui_->modelCB->currentText() == DefaultModelText() ? std::string() : Utf8(ui_->modelCB->currentText());
  const std::string manufacturer = Utf8(ui_->manufCB->currentText());

  const CameraUpdaterPtr camera = d.factory_.CameraUpdater(manufacturer, model);
  const introspection::UpdateResult cameraResult =
      camera ? RunCameraUpdater(camera, params, DialogParent()) : introspection::kNotFinished;
  const bool passedAsCamera = cameraResult == introspection::kOk;
  // passedAsCamera can be true only if the updater exists, so the pointer is used here only when
  // it is set.
  const bool takesChannel = passedAsCamera && camera->AvailableParameters().count("channel") != 0;

  const DvrUpdaterPtr dvr = d.factory_.DvrUpdater(manufacturer, model);
  bool becomesCamera = passedAsCamera;
  bool becomesDvr = false;
  if (dvr) {
    // A successful DVR query overwrites the channel tables and the archive URL, so they are saved
    // in case the device turns out to be a camera.
    const ChannelMaps channels = GetChannelMaps();
    const QString archive = d.externalArchiveUrl_;
    // RunUpdater queries a DVR only when both the type and the catalogue flag say so. They are set
    // for this one call and put back right after it, before the result is judged.
    d.common_.deviceType = Settings::kDeviceDvr;
    d.useDvrCatalogue_ = true;
    const introspection::UpdateResult dvrResult = RunUpdater(camera, dvr);
    d.common_.deviceType = Settings::kDeviceUnidentified;
    d.useDvrCatalogue_ = false;
    if (dvrResult == introspection::kOk) {
      becomesCamera = passedAsCamera && !takesChannel;
      becomesDvr = !becomesCamera;
      if (becomesCamera) {
        // The query's channel records are no camera's: their ids go back.
        ReleaseNewChannelIds();
        d.channelsSettings_ = channels.channels;
        d.disabledChannels_ = channels.disabledChannels;
        d.externalArchiveUrl_ = archive;
      }
    } else if (!passedAsCamera) {
      // A failed DVR query is no error for a device that has already answered as a camera, so the
      // message appears only when both probes failed.
      ShowUpdateError(dvrResult);
    }
  } else if (!passedAsCamera) {
    ShowUpdateError(cameraResult);
  }

  if (becomesCamera) {
    d.common_.deviceType = Settings::kDeviceIpCamera;
    // A valid dvrId means the camera is a channel of a DVR, and such a camera uses the DVR
    // catalogue.
    d.isDvrChannel_ = d.common_.dvrId.IsValid();
    d.useDvrCatalogue_ = d.isDvrChannel_;
  } else if (becomesDvr) {
    d.common_.deviceType = Settings::kDeviceDvr;
    d.isDvrChannel_ = false;
    d.useDvrCatalogue_ = true;
  }
  if (becomesCamera || becomesDvr) {
    ApplyModelSelection(camera, dvr, -1);
    // Sent last, so that receivers already find the new type, flags and model selection in place.
    emit DeviceTypeChanged();
  }
  return introspection::kOk;
}

bool GeneralPage::PrepareAccept() {
  Private& d = *d_;
  // Disabled channels are dropped for good here and their ids given back, except those listed in
  // mergedChannels_. Since erase returns the next element, the iterator is advanced by hand only
  // for entries that stay.
  for (auto it = d.disabledChannels_.begin(); it != d.disabledChannels_.end();) {
    if (d.mergedChannels_.count(it->first) != 0) {
      ++it;
      continue;
    }
    if (it->second.id.IsValid()) d.appSettings_->cameraIdGenerator.EraseId(it->second.id);
    it = d.disabledChannels_.erase(it);
  }
  bool answer = true;
  // The device is not asked again when there is no host, when the camera belongs to a DVR, or
  // while a backend protocol is set. In those cases the answer starts as true.
  if (!ui_->hostEdit->text().isEmpty() && !d.isDvrChannel_ && d.connection_.backendProtocol.isEmpty()) {
    answer = OnUpdateInfo() == introspection::kOk;
  }
  // The comparison comes after the query because OnUpdateInfo may have rebuilt the table: 16
  // channels before and 8 now brings up the warning. Cancel turns the answer to false, but Ok does
  // not overrule a query that failed.
  if (d.channelsSettings_.size() < d.enabledChannelCount_) {
    const auto button = QMessageBox::warning(
        DialogParent(), QStringLiteral("Korvane Server"),
        tr("The new configuration has fewer available channels than the previous one. Do you really want to apply "
           "the new configuration?"),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (button == QMessageBox::Cancel) answer = false;
  }
  return answer;
}

}  // namespace trovix
