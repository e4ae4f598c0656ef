// The "General" tab of the camera settings dialog: what the device is and how
// it is reached. The manufacturer and model come from the device catalogue
// (CatalogueSelection); the stream URLs follow every edit of the connection
// fields through the catalogue's updater; "Update configuration" asks the
// device itself (an ONVIF probe, a DVR's channels) on a pool thread behind a
// waiting dialog. What is asked of the device and what its answers fill in is
// DeviceInquiry's; the page shows it.
//
// The page keeps a working copy of the record's groups in its model, which
// the Recording page reads. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "camerasettings/CatalogueSelection.h"
#include "camerasettings/DeviceInquiry.h"
#include "camerasettings/GeneralPageModel.h"
#include "config/ApplicationSettings.h"
#include "config/Settings.h"
#include "config/widgets/SettingsPageBase.h"
#include "introspection/updater.h"
#include "platform/vscore/utils/string_pair_list.h"

class QComboBox;
namespace Ui {
class GeneralPage;
}

namespace trovix {

class GeneralPage final : public RecordPage<Settings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(GeneralPage)

 public:
  // The settings' camera id generator gives and takes back channel ids.
  GeneralPage(ApplicationSettings& appSettings, QWidget* parent = nullptr);
  ~GeneralPage() override;

  // The common group (manufacturer and model as the combos show them), the
  // stream URLs, the sound source, the connection, the device's archive and a
  // DVR's channel maps.
  void Load(const Settings& settings) override;
  void Save(Settings& settings) const override;

  // The record's groups as the page has made them so far.
  const GeneralPageModel& Model() const;
  // Gives back the ids of the channel records made since the load.
  void ReleaseNewChannelIds();
  // Automatic names: a non-empty hint as it is, else made from the catalogue
  // choice and unique among the records.
  QString CameraDisplayName(const QString& hint, const std::vector<ApplicationSettings::IpCamera>& cameras) const;
  QString DvrDisplayName(const QString& hint, const std::vector<ApplicationSettings::Dvr>& dvrs) const;
  // The manufacturer combo does not stand on its first entry.
  bool IsCatalogueManufacturerSelected() const;

  // Marks the empty fields that must be filled; false when one is.
  bool CheckMandatoryFields();
  // The connection fields as the updaters' parameters ("host", "username", ...).
  utils::StringPairList MakeConnectParams() const;
  // The last step before the dialog accepts: set-aside channels made here are
  // dropped, the device is probed once more, and fewer channels than at the
  // load must be confirmed. False keeps the dialog open.
  bool PrepareAccept();

  // Asks a found device of unknown kind what it is, as "Update configuration"
  // does, on a pool thread; meanwhile the page says it is working and the
  // dialog stays usable. A failure is told on the page. The page takes what
  // the device answered as when the answers come.
  void Identify();
  bool IsIdentifying() const;

  // The result of a failed update, told to the user (nothing for 0 and 5).
  void ShowUpdateError(introspection::UpdateResult result);
  // Fills the host, port and login fields from the main URL and stores the
  // four URLs fully encoded (IP camera); a webcam keeps its main URL only.
  void SetUrlFields(const QString& main, const QString& medium, const QString& low, const QString& preview,
                    bool encoded);

 signals:
  void ChangeDeviceName();
  void UpdateDeviceName(QString name);
  void AudioEnabled(bool enabled);
  void AudioDeviceChanged(int idx, int count);
  void PtzUrlChanged(QString ptzUrl);
  void MdChanged(bool hasMd, bool hasExMd, std::string mdUrl);
  void UrlsChanged();
  void OnPreview();
  void ChannelsChanged();
  void DeviceTypeChanged();
  void ExternalArchiveSupported(QString url);
  void ConnectParamsChanged(utils::StringPairList params);

 public slots:
  void OnPreviewStateChanged(Settings::PreviewState state);
  // A PTZ URL typed on the PTZ page: the device leaves its catalogue model.
  void OnPtzChanged(QString ptzUrl);

 private slots:
  void OnManufacturerChanged(int defaultChannelsCount = -1);
  void OnModelChanged(int defaultChannelsCount = -1);
  void OnUrlComponentChanged();
  void OnEditUrl();
  void OnCopyUrl();
  void OnOpenUrlInBrowser();
  void OnChannelsChanged(int idx);
  introspection::UpdateResult OnUpdateInfo();
  void OnUpdateSpecificPort(QString port);
  void OnUpdateUsePreviewStream(bool usePreviewStream);
  // HTTPS moves the port between 80 and 443.
  void OnUpdateSpecificUseHttps(bool use);

 private:
  using CameraUpdaterPtr = CatalogueSelection::CameraUpdaterPtr;
  using DvrUpdaterPtr = CatalogueSelection::DvrUpdaterPtr;

  // Parts of the construction.
  void SetUpUrlActions();
  void ConnectUrlActions();
  void ConnectEditors();

  // Parts of a load.
  void ShowRowsOfKind(int kind, int dvrFieldLock);
  void LockDvrChannelFields();
  void LoadConnectionFields();
  void LoadAddressFields();
  void FillCatalogueCombos();
  void SelectLoadedModel(const Settings& settings);

  // Catalogue (selection, combos, rows).
  void UpdateProtocolHint();
  void UpdateUpdateButton();
  void FillAudioSources();
  void ApplyModelSelection(CameraUpdaterPtr cameraUpdater, DvrUpdaterPtr dvrUpdater, int defaultChannelsCount);
  void FillChannelsCombo(const DvrUpdaterPtr& dvrUpdater);

  // Connection side.
  void UpdateAdvancedRows();
  void UpdateHttpPortRows(bool show);
  // The login fields into the model, and the form the device is asked with;
  // the connection parameters are told on the way.
  DeviceInquiry::Form TakeForm();

  // Asking the device behind the waiting dialogs.
  introspection::UpdateResult IdentifyDevice();
  void ApplyIdentification(const IdentificationRequest& request, const IdentificationOutcome& outcome);
  // The parent of the page's dialogs.
  QWidget* DialogParent();

  class Private;
  std::unique_ptr<Ui::GeneralPage> ui_;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
