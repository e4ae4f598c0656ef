/*
 * Keeps the updaters for the maker and model chosen on the page, one for a camera and one for a
 * DVR. SetKind comes first, because the lists and Select read its flags to pick the catalogue;
 * Select then replaces the updater of that kind and leaves the other alone. RowsFor reads the
 * updaters back to decide which connection fields to show. The first choice takes its description
 * from the page's model, while later ones rely partly on the updater already held.
 */
#include "camerasettings/CatalogueSelection.h"

#include <set>
#include <utility>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/ConnectionHelpers.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/GeneralPageModel.h"
#include "config/Settings.h"
#include "introspection/custom_updater.h"
#include "introspection/url_schemes.h"

namespace trovix {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

introspection::CameraDescription OwnCameraDescription(const GeneralPageModel& model, const std::string& ptz,
                                                      const std::string& md, const std::string& archive) {
  return MakeCustomCameraDescription(model.urls, model.audio.audioUrl, ptz, md, archive);
}

}  // namespace

CatalogueSelection::CatalogueSelection()
    : factory_(
          {{introspection::Factory::kJsonList, {}}, {introspection::Factory::kOnvif, {{"fastUpdateHint", "true"}}}}) {}

// Only the flags change here; the updaters stay as they were until the next Select or Restore.
void CatalogueSelection::SetKind(bool dvrCatalogue, bool dvrChannel) {
  dvrCatalogue_ = dvrCatalogue;
  dvrChannel_ = dvrChannel;
}

std::vector<std::string> CatalogueSelection::Manufacturers() const {
  return dvrCatalogue_ ? factory_.DvrManufacturers() : factory_.CameraManufacturers();
}

std::vector<std::string> CatalogueSelection::Models(const std::string& manufacturer) const {
  return dvrCatalogue_ ? factory_.DvrModels(manufacturer) : factory_.CameraModels(manufacturer);
}

void CatalogueSelection::Select(const std::string& manufacturer, const QString& modelText,
                                const GeneralPageModel& model) {
  const std::string key = CatalogueModelKey(modelText);
  const std::string protocol = Utf8(model.connection.backendProtocol);
  const std::string archive = Utf8(model.externalArchiveUrl);
  if (!dvrCatalogue_) {
    const CameraUpdaterPtr old = camera_;
    // Only the first choice gives the factory the device's own description; once an updater
    // exists, an empty one is passed instead.
    const CameraUpdaterPtr custom = introspection::MakeCustomIntrospector(
        old ? introspection::CameraDescription() : OwnCameraDescription(model, model.ptzUrl, model.mdType, archive),
        {});
    camera_ = factory_.CameraUpdater(manufacturer, key, custom);
    // Decided before the backend protocol wraps the updater below, so a wrapped custom updater
    // still counts as custom.
    usesCustomUpdater_ = !camera_;
    if (!camera_) {
      introspection::CameraDescription description;
      // The device's own archive stays: a camera of no catalogue maker would
      // otherwise lose its edge archive the moment the dialog opens.
      if (!old) {
        description = OwnCameraDescription(model, model.ptzUrl, model.mdType, archive);
      } else {
        // On a later choice the stream URLs and the archive come from the model, but the PTZ
        // address comes from the previous updater.
        description.urls = {Utf8(model.urls.urlHigh), Utf8(model.urls.urlMedium), Utf8(model.urls.urlLow),
                            Utf8(model.urls.urlPreview)};
        // With no main URL entered, the description still gets one with an RTSP scheme.
        if (description.urls.main.empty()) description.urls.main = "rtsp:///";
        description.ptz = old->GetDeviceInfo().Value().ptz;
        description.archive = archive;
        // An unset transport lets RowsFor keep offering the transport row for an RTSP URL.
        description.transport = introspection::kUnset;
      }
      camera_ = introspection::MakeCustomIntrospector(description, {});
    }
    if (!protocol.empty()) {
      // The protocol is looked up as if it were a maker, with the default model and the chosen
      // updater handed in. If the factory knows no such protocol, the choice stays unwrapped.
      if (CameraUpdaterPtr backend = factory_.CameraUpdater(protocol, std::string(), camera_)) camera_ = backend;
    }
    return;
  }
  introspection::DvrDescription own;
  // As with cameras, the model's URLs and channels describe the DVR only while no updater is held
  // yet.
  if (dvr_) {
    own.transport = introspection::kUnset;
    own.channels = {0};
  } else {
    own = MakeCustomDvrDescription(model.urls, model.externalArchiveUrl, model.mdType, model.firstChannel,
                                   model.common.channels);
  }
  dvr_ = factory_.DvrUpdater(manufacturer, key, introspection::MakeCustomDvrIntrospector(own, {}));
  if (!protocol.empty()) {
    if (DvrUpdaterPtr backend = factory_.DvrUpdater(protocol, std::string(), dvr_)) dvr_ = backend;
  }
}

void CatalogueSelection::TakePtzUrl(const std::string& ptzUrl, const GeneralPageModel& model) {
  // For a catalogue entry the typed URL changes nothing here.
  if (!usesCustomUpdater_) return;
  std::string archive = Utf8(model.externalArchiveUrl);
  std::string md = model.mdType;
  if (camera_) {
    // The current updater's archive and motion values win over the model's; the model's serve only
    // when there is no updater or its description is not set.
    const auto description = camera_->GetDeviceInfo();
    if (description.IsSet()) {
      archive = description->archive;
      md = description->md;
    }
  }
  camera_ =
      introspection::MakeCustomIntrospector(OwnCameraDescription(model, ptzUrl, md, archive), std::set<std::string>());
}

void CatalogueSelection::Restore(CameraUpdaterPtr camera, DvrUpdaterPtr dvr) {
  camera_ = std::move(camera);
  dvr_ = std::move(dvr);
}

CatalogueSelection::AdvancedRows CatalogueSelection::RowsFor(const QString& mainUrl) const {
  const bool isRtsp = introspection::SchemeIsRtsp(UrlFromString(mainUrl).scheme().toStdString());
  AdvancedRows rows;
  rows.transport = isRtsp;
  std::set<std::string> names;
  // A held camera updater takes precedence over a DVR one. With neither, the defaults stand: port
  // is shown, channel and HTTP port are not, and transport follows the URL's scheme alone. For
  // example, a camera whose only parameter is "port", with an http URL, shows just the port row.
  if (camera_) {
    names = camera_->AvailableParameters();
    rows.transport = isRtsp && camera_->GetDeviceInfo().Value().transport == introspection::kUnset;
    rows.channel = names.count("channel") != 0;
  } else if (dvr_) {
    names = dvr_->AvailableParameters();
    rows.transport = isRtsp && dvr_->GetDeviceInfo().Value().transport == introspection::kUnset;
  }
  if (camera_ || dvr_) {
    rows.port = names.count("port") != 0;
    rows.httpPort = names.count("http_port") != 0;
  }
  return rows;
}

bool CatalogueSelection::NeedsNetworkUpdate(int deviceType, const std::string& manufacturer) const {
  // The qualifier is needed: inside the class the plain name finds this member and hides the free
  // function.
  return trovix::NeedsNetworkUpdate(factory_, deviceType, dvrChannel_, manufacturer);
}

}  // namespace trovix
