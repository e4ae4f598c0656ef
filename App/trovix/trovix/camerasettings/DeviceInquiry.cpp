/*
 * Carries questions and answers between the page's model, the chosen catalogue updaters and the
 * device. An edit goes through FastUpdate, and ApplyDescription then reads the updaters'
 * descriptions into the model and emits the signals. Probe and the identification calls ask the
 * device through the runners or on the pool. DVR answers from each of these ways pass through
 * TakeDvrChannels, which replaces the channel tables and registers new ids. The model is shared
 * with the page, so signals that depend on a URL are sent after the URL is stored.
 */
#include "camerasettings/DeviceInquiry.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/ConnectionHelpers.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/DvrChannelBuilder.h"
#include "common/UrlDisplay.h"
#include "config/Settings.h"

namespace trovix {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

DeviceInquiry::DeviceInquiry(ApplicationSettings& appSettings, GeneralPageModel& model, CatalogueSelection& catalogue,
                             ProbeRunners runners, QObject* parent)
    : QObject(parent),
      appSettings_(appSettings),
      model_(model),
      catalogue_(catalogue),
      runners_(std::move(runners)),
      background_(std::make_unique<DeviceIdentification>()) {}

DeviceInquiry::~DeviceInquiry() = default;

void DeviceInquiry::FastUpdate(const Form& form) {
  if (catalogue_.UsesDvrCatalogue()) {
    const DvrUpdaterPtr dvrUpdater = catalogue_.Dvr();
    if (!dvrUpdater) return;
    dvrUpdater->FastUpdate(form.params);
    // A DVR's channel camera also uses the DVR catalogue but has the camera type, so it gets the
    // fast update above and no channel records. The count comes from the model here, while Probe
    // takes the form's.
    if (model_.common.deviceType == Settings::kDeviceDvr &&
        !catalogue_.Factory().HasNoInstantUpdateDvr(Utf8(form.manufacturer))) {
      // The records are built from the catalogue's templates: no parameters
      // go to the device.
      TakeDvrChannels(
          MakeDvrChannels(MakeDvrRequest(form, utils::StringPairList(), dvrUpdater, model_.common.channels)));
      emit ExternalArchiveSupported(model_.externalArchiveUrl);
    }
  } else if (const CameraUpdaterPtr cameraUpdater = catalogue_.Camera()) {
    cameraUpdater->FastUpdate(form.params);
  }
}

// Handles three cases: a standalone camera, a DVR, and a camera described by a DVR updater, whose
// stored URLs are left as they are. UrlsChanged goes out at the end in every case, even if nothing
// was described.
void DeviceInquiry::ApplyDescription(const CameraUpdaterPtr& cameraUpdater, const DvrUpdaterPtr& dvrUpdater) {
  const int kind = model_.common.deviceType;
  if (kind == Settings::kDeviceIpCamera && cameraUpdater && !catalogue_.IsDvrChannel()) {
    const auto description = cameraUpdater->GetDeviceInfo();
    if (description.IsSet()) ApplyCameraDescription(description.Value());
  } else if (kind == Settings::kDeviceDvr) {
    // A missing updater counts as an unset description, so the model keeps its values.
    const auto description =
        dvrUpdater ? dvrUpdater->GetDeviceInfo() : utils::maybe::Maybe<introspection::DvrDescription>();
    if (description.IsSet()) {
      const introspection::DvrDescription& v = description.Value();
      emit UpdateDeviceName(FromUtf8(v.name));
      TakeStreamUrls(v.urls);
      model_.firstChannel = v.first_channel;
      // An unset transport means the description has nothing to say about it, so no signal is
      // sent.
      if (v.transport != introspection::kUnset) emit TransportDescribed(v.transport);
      TellMd(v.md);
    }
  } else if (kind == Settings::kDeviceIpCamera && dvrUpdater) {
    const auto description = dvrUpdater->GetDeviceInfo();
    if (description.IsSet()) {
      TellShownUrl();
      TellMd(description.Value().md);
    }
  }
  emit UrlsChanged();
}

void DeviceInquiry::ApplyCameraDescription(const introspection::CameraDescription& c) {
  emit UpdateDeviceName(FromUtf8(c.name));
  // The URLs have to be stored before TellShownUrl and TellMd run, as both read the main URL from
  // the model.
  TakeStreamUrls(c.urls);
  model_.audio.audioUrl = FromUtf8(c.audio);
  // The old archive URL is still needed as the second argument, because its "fix_timezone" item
  // would be lost if the field were overwritten first.
  model_.externalArchiveUrl = CarryFixTimezone(FromUtf8(c.archive), model_.externalArchiveUrl);
  model_.common.customDevInfoType = FromUtf8(c.custom_device_info);
  if (c.transport != introspection::kUnset) emit TransportDescribed(c.transport);
  TellShownUrl();
  emit PtzUrlChanged(FromUtf8(c.ptz));
  TellMd(c.md);
  emit ExternalArchiveSupported(model_.externalArchiveUrl);
}

// Replaces all four URLs, also with empty ones, and sends no signal; that is left to the caller.
void DeviceInquiry::TakeStreamUrls(const introspection::VideoStreamUrls& urls) {
  Settings::StreamUrls& own = model_.urls;
  own.urlHigh = FromUtf8(urls.main);
  own.urlMedium = FromUtf8(urls.medium);
  own.urlLow = FromUtf8(urls.low);
  own.urlPreview = FromUtf8(urls.preview);
}

// The first flag follows the main URL's scheme or the value "@embedded", the second only whether
// md has text. With an empty md, a scheme that has its own detector gives true and false;
// "@embedded" gives true and true.
void DeviceInquiry::TellMd(const std::string& md) {
  emit MdChanged(IsSpecificProtocolUrl(model_.urls.urlHigh, md), !md.empty(), md);
}

void DeviceInquiry::TellShownUrl() { emit ShownUrlChanged(FromUtf8(HidePasswordInUrl(Utf8(model_.urls.urlHigh)))); }

bool DeviceInquiry::NeedsProbe(const QString& manufacturerText) const {
  const int kind = model_.common.deviceType;
  if (kind != Settings::kDeviceIpCamera && kind != Settings::kDeviceDvr) return false;
  // The backend protocol the device was found with takes precedence over the manufacturer text.
  const std::string manufacturer =
      Utf8(model_.connection.backendProtocol.isEmpty() ? manufacturerText : model_.connection.backendProtocol);
  return kind == Settings::kDeviceIpCamera ? catalogue_.Factory().HasNoInstantUpdateCamera(manufacturer)
                                           : catalogue_.Factory().HasNoInstantUpdateDvr(manufacturer);
}

introspection::UpdateResult DeviceInquiry::Probe(const Form& form) {
  if (catalogue_.UsesDvrCatalogue()) {
    const DvrUpdaterPtr dvrUpdater = catalogue_.Dvr();
    // A DVR's channel camera is not asked by itself and ends here with kNotFinished, as does a DVR
    // without an updater.
    if (model_.common.deviceType != Settings::kDeviceDvr || !dvrUpdater) return introspection::kNotFinished;
    const DvrSubdevicesUpdater::Result result =
        runners_.dvr(MakeDvrRequest(form, form.params, dvrUpdater, form.channelCount));
    // After a failed or abandoned query the channel tables and the archive URL stay as they were.
    if (result.code == introspection::kOk) {
      TakeDvrChannels(result);
      emit ExternalArchiveSupported(model_.externalArchiveUrl);
    }
    return result.code;
  }
  const CameraUpdaterPtr cameraUpdater = catalogue_.Camera();
  if (!cameraUpdater) return introspection::kNotFinished;
  // Only the result code comes back; the model is not filled here. The description is read from
  // the updater by ApplyDescription.
  return runners_.camera(cameraUpdater, form.params);
}

// The updaters are looked up from the form's manufacturer and model, not taken from the current
// catalogue choice. A side the factory does not have stays null, and the request's Run then skips
// it.
IdentificationRequest DeviceInquiry::IdentificationRequestFor(const Form& form) const {
  IdentificationRequest request;
  request.params = form.params;
  const std::string model = CatalogueModelKey(form.model);
  const std::string manufacturer = Utf8(form.manufacturer);
  request.camera = catalogue_.Factory().CameraUpdater(manufacturer, model);
  if (const DvrUpdaterPtr dvr = catalogue_.Factory().DvrUpdater(manufacturer, model)) {
    request.dvr = MakeDvrRequest(form, request.params, dvr, form.channelCount);
  }
  return request;
}

bool DeviceInquiry::IsIdentifying() const { return identifyingHere_ || background_->IsRunning(); }

bool DeviceInquiry::IsIdentifyingInBackground() const { return background_->IsRunning(); }

bool DeviceInquiry::IdentifyHere(const IdentificationRequest& request,
                                 const std::function<void(const IdentificationOutcome&)>& take) {
  if (IsIdentifying()) return false;
  // The flag is set back on every way out of this scope, exceptions included. It also covers the
  // call of take, so a second identification started from a waiting dialog's event loop or from
  // take is refused.
  const QScopedValueRollback<bool> here(identifyingHere_, true);
  take(request.Run(runners_));
  return true;
}

bool DeviceInquiry::IdentifyInBackground(const IdentificationRequest& request,
                                         std::function<void(const IdentificationOutcome&)> done) {
  if (IsIdentifying()) return false;
  return background_->Start(request, std::move(done));
}

void DeviceInquiry::DropIdentification() {
  // Destroying the running object takes its watcher and callback with it, so the late outcome
  // reaches nobody. The replacement is idle, and a new identification can start at once although
  // the old task may still be working.
  if (background_->IsRunning()) background_ = std::make_unique<DeviceIdentification>();
}

bool DeviceInquiry::TakeIdentification(const IdentificationOutcome& outcome) {
  const IdentifiedKind becomes = outcome.Kind();
  if (becomes.camera) {
    model_.common.deviceType = Settings::kDeviceIpCamera;
    // A camera with a valid DVR id passes true for both arguments, a standalone one false for
    // both; a DVR passes true and false below.
    catalogue_.SetKind(model_.common.dvrId.IsValid(), model_.common.dvrId.IsValid());
  } else if (becomes.dvr) {
    // The query's channel records are taken only for a DVR/NVR; a camera's
    // would hold channel ids no camera uses.
    TakeDvrChannels(outcome.dvr);
    emit ExternalArchiveSupported(model_.externalArchiveUrl);
    model_.common.deviceType = Settings::kDeviceDvr;
    catalogue_.SetKind(true, false);
  } else {
    // Neither kind fits: the model and the catalogue have not been touched.
    return false;
  }
  return true;
}

DvrSubdevicesUpdater DeviceInquiry::MakeDvrRequest(const Form& form, const utils::StringPairList& params,
                                                   const DvrUpdaterPtr& dvrUpdater, int channelCount) const {
  DvrSubdevicesUpdater request;
  request.archives = appSettings_.archives;
  request.idGenerator = appSettings_.cameraIdGenerator;
  request.params = params;
  request.updater = dvrUpdater;
  // The set-aside channels go into the query too, so their records are known to it. For an
  // identifier in both tables the enabled record wins.
  request.channels = MergeChannelTables(model_.channelsSettings, model_.disabledChannels);
  // A negative count becomes 0 instead of wrapping round to a huge unsigned number.
  request.channelCount = static_cast<unsigned int>(std::max(channelCount, 0));
  request.manufacturer = form.manufacturer;
  request.model = form.model;
  request.dvrId = model_.common.id;
  return request;
}

void DeviceInquiry::TakeDvrChannels(const DvrSubdevicesUpdater::Result& result) {
  // New ids are registered with the application's generator at the moment the result is taken; a
  // result that is dropped registers none here. ReleaseNewChannelIds and DropNewDisabledChannels
  // are the ways back.
  for (const utils::EntityId id : result.newIds) appSettings_.cameraIdGenerator.AddId(id);
  model_.channelsSettings = result.channels;
  model_.disabledChannels = result.disabledChannels;
  model_.externalArchiveUrl = CarryFixTimezone(FromUtf8(result.archiveUrl), model_.externalArchiveUrl);
}

void DeviceInquiry::ReleaseNewChannelIds() {
  for (const utils::EntityId id : model_.NewChannelIds()) appSettings_.cameraIdGenerator.EraseId(id);
}

// The model removes the records and returns their ids, which are then erased from the generator.
void DeviceInquiry::DropNewDisabledChannels() {
  for (const utils::EntityId id : model_.DropNewDisabledChannels()) appSettings_.cameraIdGenerator.EraseId(id);
}

bool DeviceInquiry::AcceptNeedsProbe(const QString& host) const {
  return !host.isEmpty() && !catalogue_.IsDvrChannel() && model_.connection.backendProtocol.isEmpty();
}

// Only enabled channels count: with 8 at the load, 6 now gives true, even if the other 2 are
// merely set aside. The same number of different channels gives false.
bool DeviceInquiry::LosesChannels() const { return model_.channelsSettings.size() < model_.enabledChannelCount; }

}  // namespace trovix
