// The General page's asking of the device itself, without a widget: the
// connection fields handed to the chosen updaters at every edit, what their
// description fills into the page's model, "Update configuration" (a camera
// probe or a DVR's channel query), the identification of a found device of
// unknown kind, the DVR channel records and their ids, and the checks before
// the dialog accepts.
//
// The probes that wait for the device run through the runners it is given:
// the page runs them behind its waiting dialog, the tests on the spot. What
// the answers fill in is told through the signals, which the page passes on
// as its own. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "camerasettings/CatalogueSelection.h"
#include "camerasettings/DeviceIdentification.h"
#include "camerasettings/DvrSubdevicesUpdater.h"
#include "camerasettings/GeneralPageModel.h"
#include "config/ApplicationSettings.h"
#include "introspection/types.h"
#include "introspection/updater.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace trovix {

class DeviceInquiry final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DeviceInquiry)

 public:
  using CameraUpdaterPtr = CatalogueSelection::CameraUpdaterPtr;
  using DvrUpdaterPtr = CatalogueSelection::DvrUpdaterPtr;

  // The page's fields a question to the device is made of: the catalogue
  // combos' texts, the channel count chosen and the connection parameters
  // ("host", "username", ...).
  struct Form {
    QString manufacturer;
    QString model;
    int channelCount = 0;
    utils::StringPairList params;
  };

  // Works on the page's model and catalogue choice, which must outlive it;
  // the application settings give the archives and the camera id generator.
  DeviceInquiry(ApplicationSettings& appSettings, GeneralPageModel& model, CatalogueSelection& catalogue,
                ProbeRunners runners, QObject* parent = nullptr);
  ~DeviceInquiry() override;

  // An edit of the connection fields: the chosen updaters describe the
  // device from them at once, without the network; a DVR whose catalogue
  // entry knows its channels gets their records for the model's count.
  void FastUpdate(const Form& form);
  // What the updaters describe goes into the model and out through the
  // signals; a DVR's channel camera shows its URL only.
  void ApplyDescription(const CameraUpdaterPtr& cameraUpdater, const DvrUpdaterPtr& dvrUpdater);

  // "Update configuration" asks a camera or DVR over the network only when
  // its catalogue entry (or the backend protocol it was found with) cannot
  // describe it without.
  bool NeedsProbe(const QString& manufacturerText) const;
  // Asks the device through the runners with the chosen updaters; a DVR's
  // channel records are taken only when its query passes.
  introspection::UpdateResult Probe(const Form& form);

  // The identification of a found device: the catalogue entry's camera and
  // DVR sides, asked with the form.
  IdentificationRequest IdentificationRequestFor(const Form& form) const;
  // Either kind of identification runs; a second is refused meanwhile.
  bool IsIdentifying() const;
  // Runs the request through the runners; `take` gets the outcome while the
  // identification still counts as running. False (nothing run) while
  // another runs.
  bool IdentifyHere(const IdentificationRequest& request,
                    const std::function<void(const IdentificationOutcome&)>& take);
  // Runs the request on the pool; `done` gets the outcome unless the
  // identification was dropped or this object went first. False while
  // another runs.
  bool IdentifyInBackground(const IdentificationRequest& request,
                            std::function<void(const IdentificationOutcome&)> done);
  bool IsIdentifyingInBackground() const;
  // Another record is loaded: what a running identification answers is
  // dropped.
  void DropIdentification();
  // What the device became goes into the model and the catalogue's kind (a
  // DVR's channel records with it); false when it became neither.
  bool TakeIdentification(const IdentificationOutcome& outcome);

  // Gives back the ids of the channel records made since the load.
  void ReleaseNewChannelIds();
  // The set-aside channels made since the load are dropped, their ids given
  // back.
  void DropNewDisabledChannels();
  // Accepting asks the device once more when it has a host, is no DVR's
  // channel and was not found through a backend protocol still to resolve.
  bool AcceptNeedsProbe(const QString& host) const;
  // The DVR has fewer channels than at the load, which the user confirms.
  bool LosesChannels() const;

 signals:
  void UpdateDeviceName(QString name);
  void PtzUrlChanged(QString ptzUrl);
  void MdChanged(bool hasMd, bool hasExMd, std::string mdUrl);
  void ExternalArchiveSupported(QString url);
  // The main stream URL as the page shows it, without the password.
  void ShownUrlChanged(QString url);
  void TransportDescribed(introspection::RtspTransport transport);
  void UrlsChanged();

 private:
  void ApplyCameraDescription(const introspection::CameraDescription& description);
  void TakeStreamUrls(const introspection::VideoStreamUrls& urls);
  void TellMd(const std::string& md);
  void TellShownUrl();
  // The DVR query's request from the form and the model.
  DvrSubdevicesUpdater MakeDvrRequest(const Form& form, const utils::StringPairList& params,
                                      const DvrUpdaterPtr& dvrUpdater, int channelCount) const;
  // A DVR query's result: its tables, its archive URL and its new ids.
  void TakeDvrChannels(const DvrSubdevicesUpdater::Result& result);

  ApplicationSettings& appSettings_;
  GeneralPageModel& model_;
  CatalogueSelection& catalogue_;
  ProbeRunners runners_;
  // The identification of a found device that runs on the pool; replaced
  // to drop what it answers late.
  std::unique_ptr<DeviceIdentification> background_;
  // An identification runs through the runners (behind the page's waiting
  // dialogs, whose loops run the page's other events).
  bool identifyingHere_ = false;
};

}  // namespace trovix
