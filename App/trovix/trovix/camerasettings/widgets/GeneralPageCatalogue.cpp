// The General page's catalogue side: the manufacturer, model and channel
// combos and what a change of them does, the updaters chosen for them, the
// connection fields handed to the updaters and their description copied into
// the page, and the advanced rows the updaters call for.
#include <QCoreApplication>
#include <QFont>

#include <algorithm>
#include <set>
#include <string>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "camerasettings/widgets/GeneralPagePrivate.h"
#include "common/UrlDisplay.h"
#include "introspection/custom_updater.h"
#include "introspection/url_schemes.h"
#include "platform/vscore/strings.h"
#include "platform/vscore/url.h"
#include "ui_GeneralPage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(GeneralPage)
};

void FillManufacturerCombo(QComboBox* combo, const std::vector<std::string>& names, const QString& first) {
  if (!first.isEmpty()) combo->addItem(first, -1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    combo->addItem(QString::fromUtf8(names[i].c_str()), static_cast<int>(i));
  }
}

void FillModelCombo(QComboBox* combo, const std::vector<std::string>& names, const QString& defaultText) {
  combo->clear();
  if (names.empty()) combo->addItem(defaultText, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    combo->addItem(names[i].empty() ? defaultText : QString::fromUtf8(names[i].c_str()), static_cast<int>(i));
  }
}

// The catalogue index of the maker chosen, -1 for "<Other manufacturer>".
int ManufacturerIndex(const QComboBox* combo) { return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt(); }

}  // namespace

void GeneralPage::FillCatalogueCombos() {
  const Private& d = *d_;
  const QSignalBlocker manufacturer(ui_->manufCB);
  const QSignalBlocker model(ui_->modelCB);
  const QSignalBlocker channels(ui_->channelsCB);
  ui_->manufCB->clear();
  ui_->modelCB->clear();
  ui_->channelsCB->clear();
  FillManufacturerCombo(ui_->manufCB, d.catalogue_.Manufacturers(),
                        d.catalogue_.UsesDvrCatalogue() ? QString() : OtherManufacturerText());
  ui_->manufCB->setCurrentText(d.model_.common.manufacturer);
}

void GeneralPage::OnManufacturerChanged(int defaultChannelsCount) {
  Private& d = *d_;
  const bool other = !d.catalogue_.UsesDvrCatalogue() && ManufacturerIndex(ui_->manufCB) < 0;
  if (!other && !d.catalogue_.UsesDvrCatalogue() && d.catalogue_.UsesCustomUpdater() && !d.loading_) {
    d.ownUrls_ = d.model_.urls;
    d.hasOwnUrls_ = true;
  }
  if (d.manufacturerInitialised_) {
    ResetUrls();
    if (other && d.hasOwnUrls_) d.model_.urls = d.ownUrls_;
  } else {
    d.manufacturerInitialised_ = true;
  }
  {
    const QSignalBlocker blocker(ui_->modelCB);
    const QString name = ui_->manufCB->currentIndex() < 0 ? QString() : ui_->manufCB->currentText();
    FillModelCombo(ui_->modelCB, d.catalogue_.Models(Utf8(name)), DefaultModelText());
  }
  const bool choice =
      ui_->modelCB->count() > 1 && (d.catalogue_.UsesDvrCatalogue() || ManufacturerIndex(ui_->manufCB) >= 0);
  ui_->modelCB->setEnabled(ui_->manufCB->isEnabled() && choice);
  OnModelChanged(defaultChannelsCount);
}

void GeneralPage::OnModelChanged(int defaultChannelsCount) {
  Private& d = *d_;
  const int kind = d.model_.common.deviceType;
  if (kind == Settings::kDeviceIpCamera || kind == Settings::kDeviceDvr) {
    if (d.catalogue_.Camera() || d.catalogue_.Dvr()) {
      ui_->rtspTransportCB->setCurrentIndex(0);
      if (d.catalogue_.Dvr() && kind == Settings::kDeviceDvr && !d.loading_) {
        ReleaseNewChannelIds();
        d.model_.channelsSettings.clear();
        const QSignalBlocker blocker(ui_->channelsCB);
        ui_->channelsCB->clear();
        ui_->channelsCB->addItem(QStringLiteral("0"), 0);
      }
    }
    d.catalogue_.Select(Utf8(ui_->manufCB->currentText()), ui_->modelCB->currentText(), d.model_);
    ApplyConnectionFields(d.catalogue_.Camera(), d.catalogue_.Dvr());
  }
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), defaultChannelsCount);
}

void GeneralPage::ApplyModelSelection(CameraUpdaterPtr cameraUpdater, DvrUpdaterPtr dvrUpdater,
                                      int defaultChannelsCount) {
  ApplyUpdaterDescription(cameraUpdater, dvrUpdater);
  UpdateAdvancedRows();
  UpdateUpdateButton();
  d_->openInBrowserAction_->setVisible(IsMjpegUrl(d_->model_.urls.urlHigh));
  FillChannelsCombo(dvrUpdater);
  if (defaultChannelsCount != -1) {
    const int entry =
        ui_->channelsCB->findText(QString::number(defaultChannelsCount), Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui_->channelsCB->setCurrentIndex(entry < 0 ? 0 : entry);
  }
  OnChannelsChanged(ui_->channelsCB->currentIndex());
}

void GeneralPage::FillChannelsCombo(const DvrUpdaterPtr& dvrUpdater) {
  if (d_->model_.common.deviceType != Settings::kDeviceDvr || !dvrUpdater) return;
  const auto description = dvrUpdater->GetDeviceInfo();
  if (!description.IsSet()) return;
  const QSignalBlocker blocker(ui_->channelsCB);
  ui_->channelsCB->clear();
  const std::vector<std::uint32_t>& counts = description->channels;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    ui_->channelsCB->addItem(QString::number(counts[i]), static_cast<int>(i));
    if (IsUsualChannelCount(counts[i])) {
      QFont bold = ui_->channelsCB->font();
      bold.setWeight(75);
      ui_->channelsCB->setItemData(static_cast<int>(i), bold, Qt::FontRole);
    }
  }
  ui_->channelsCB->setEnabled(ui_->channelsCB->count() > 1);
}

void GeneralPage::OnChannelsChanged(int idx) {
  // A device that offers no channel counts (one asked over the network, not
  // yet asked) keeps the count it has.
  if (idx >= 0) d_->model_.common.channels = static_cast<int>(ui_->channelsCB->itemText(idx).toUInt());
  OnUrlComponentChanged();
  emit ChannelsChanged();
}

void GeneralPage::UpdateUpdateButton() {
  const Private& d = *d_;
  ui_->pbUpd->setVisible(
      d.catalogue_.NeedsNetworkUpdate(d.model_.common.deviceType, Utf8(ui_->manufCB->currentText())));
}

void GeneralPage::UpdateProtocolHint() {
  const QString& protocol = d_->model_.connection.backendProtocol;
  ui_->backendProtocolChB->setVisible(!protocol.isEmpty());
  ui_->backendProtocolChB->setChecked(!protocol.isEmpty() && d_->model_.connection.showBackendSettings);
  if (protocol.isEmpty()) return;
  ui_->backendProtocolLabel->setText(
      Texts::tr("The device supports the %1 protocol.\nUpdate the configuration to get access to advanced device "
                "capabilities.")
          .arg(protocol));
  ui_->backendProtocolChB->setText(protocol);
}

void GeneralPage::OnUrlComponentChanged() {
  const CameraUpdaterPtr cameraUpdater = d_->catalogue_.Camera();
  const DvrUpdaterPtr dvrUpdater = d_->catalogue_.Dvr();
  ApplyConnectionFields(cameraUpdater, dvrUpdater);
  ApplyUpdaterDescription(cameraUpdater, dvrUpdater);
}

void GeneralPage::ApplyConnectionFields(const CameraUpdaterPtr& cameraUpdater, const DvrUpdaterPtr& dvrUpdater) {
  Private& d = *d_;
  TakeLoginFields();
  const utils::StringPairList params = MakeConnectParams();
  emit ConnectParamsChanged(params);
  if (d.catalogue_.UsesDvrCatalogue()) {
    if (!dvrUpdater) return;
    dvrUpdater->FastUpdate(params);
    if (d.model_.common.deviceType == Settings::kDeviceDvr &&
        !d.catalogue_.Factory().HasNoInstantUpdateDvr(Utf8(ui_->manufCB->currentText()))) {
      UpdateDvrChannels(dvrUpdater, d.model_.common.channels);
    }
  } else if (cameraUpdater) {
    cameraUpdater->FastUpdate(params);
  }
}

void GeneralPage::SetMaskedUrl() { ui_->urlEdit->setText(FromUtf8(HidePasswordInUrl(Utf8(d_->model_.urls.urlHigh)))); }

void GeneralPage::ApplyUpdaterDescription(const CameraUpdaterPtr& cameraUpdater, const DvrUpdaterPtr& dvrUpdater) {
  Private& d = *d_;
  const int kind = d.model_.common.deviceType;
  if (kind == Settings::kDeviceIpCamera && cameraUpdater && !d.catalogue_.IsDvrChannel()) {
    const auto description = cameraUpdater->GetDeviceInfo();
    if (description.IsSet()) ApplyCameraDescription(description.Value());
  } else if (kind == Settings::kDeviceDvr) {
    const auto description =
        dvrUpdater ? dvrUpdater->GetDeviceInfo() : utils::maybe::Maybe<introspection::DvrDescription>();
    if (description.IsSet()) {
      const introspection::DvrDescription& v = description.Value();
      emit UpdateDeviceName(FromUtf8(v.name));
      SetUrlsFrom(v.urls);
      d.model_.firstChannel = v.first_channel;
      SetTransport(v.transport);
      EmitDvrMd(v);
    }
  } else if (kind == Settings::kDeviceIpCamera && dvrUpdater) {
    const auto description = dvrUpdater->GetDeviceInfo();
    if (description.IsSet()) {
      SetMaskedUrl();
      EmitDvrMd(description.Value());
    }
  }
  emit UrlsChanged();
}

void GeneralPage::ApplyCameraDescription(const introspection::CameraDescription& c) {
  GeneralPageModel& model = d_->model_;
  emit UpdateDeviceName(FromUtf8(c.name));
  SetUrlsFrom(c.urls);
  model.audio.audioUrl = FromUtf8(c.audio);
  model.externalArchiveUrl = CarryFixTimezone(FromUtf8(c.archive), model.externalArchiveUrl);
  model.common.customDevInfoType = FromUtf8(c.custom_device_info);
  SetTransport(c.transport);
  SetMaskedUrl();
  emit PtzUrlChanged(FromUtf8(c.ptz));
  emit MdChanged(IsSpecificProtocolUrl(model.urls.urlHigh, c.md), !c.md.empty(), c.md);
  emit ExternalArchiveSupported(model.externalArchiveUrl);
}

void GeneralPage::SetTransport(introspection::RtspTransport transport) {
  if (transport == introspection::kUnset) return;
  ui_->rtspTransportCB->setCurrentIndex(std::clamp(static_cast<int>(transport), 0, ui_->rtspTransportCB->count() - 1));
}

void GeneralPage::SetUrlsFrom(const introspection::VideoStreamUrls& urls) {
  Settings::StreamUrls& own = d_->model_.urls;
  own.urlHigh = FromUtf8(urls.main);
  own.urlMedium = FromUtf8(urls.medium);
  own.urlLow = FromUtf8(urls.low);
  own.urlPreview = FromUtf8(urls.preview);
}

void GeneralPage::EmitDvrMd(const introspection::DvrDescription& description) {
  emit MdChanged(IsSpecificProtocolUrl(d_->model_.urls.urlHigh, description.md), !description.md.empty(),
                 description.md);
}

void GeneralPage::UpdateAdvancedRows() {
  if (!d_->advancedAllowed_) {
    ui_->advSettingsChB->hide();
    ui_->advSettingsFrame->hide();
    return;
  }
  const int transport = ui_->rtspTransportCB->currentIndex();
  const bool showUsePreview = !d_->model_.urls.urlPreview.isEmpty();
  const CatalogueSelection::AdvancedRows rows = d_->catalogue_.RowsFor(d_->model_.urls.urlHigh);
  const bool showAdvanced = rows.channel || rows.port || rows.httpPort || rows.transport;
  ui_->advSettingsChB->setVisible(showAdvanced);
  ui_->advSettingsFrame->setVisible(showAdvanced && ui_->advSettingsChB->isChecked());
  ui_->cbUsePreview->setVisible(showUsePreview);
  ui_->lineUsePreview->setVisible(showUsePreview);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->channelLabel, ui_->channelEdit, ui_->lineChannel}) {
    widget->setVisible(rows.channel);
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->lineNonStandartPort, ui_->portChB, ui_->portEdit}) {
    widget->setVisible(rows.port);
  }
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->rtspTransportLabel, ui_->rtspTransportCB, ui_->lineRtspTransport}) {
    widget->setVisible(rows.transport);
  }
  if (rows.transport) ui_->rtspTransportCB->setCurrentIndex(transport);
  UpdateHttpPortRows(rows.httpPort);
}

void GeneralPage::UpdateHttpPortRows(bool show) {
  const Private& d = *d_;
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->specPortLabel, ui_->specPortEdit, ui_->specUseHttpsCB,
                                                         ui_->specLine, ui_->specLine_2}) {
    widget->setVisible(show);
  }
  if (!show) {
    OnUpdateSpecificUseHttps(false);
    return;
  }
  const QString protocol =
      d.model_.connection.backendProtocol.isEmpty() ? ui_->manufCB->currentText() : d.model_.connection.backendProtocol;
  const std::string present = d.catalogue_.Factory().PresentName(Utf8(protocol));
  ui_->specPortLabel->setText(Texts::tr("HTTP port:"));
  if (utils::ToLower(present) == "onvif") {
    ui_->specUseHttpsCB->setText(Texts::tr("Use HTTPS"));
  } else {
    OnUpdateSpecificUseHttps(false);
    ui_->specUseHttpsCB->hide();
    ui_->specLine_2->hide();
  }
}

void GeneralPage::OnPtzChanged(QString ptzUrl) {
  Private& d = *d_;
  d.manufacturerInitialised_ = false;
  ui_->manufCB->setCurrentIndex(0);
  if (d.model_.common.deviceType != Settings::kDeviceIpCamera) return;
  {
    const QSignalBlocker host(ui_->hostEdit);
    const QSignalBlocker user(ui_->usernameEdit);
    const QSignalBlocker password(ui_->passwordEdit);
    const QUrl url = UrlFromString(ptzUrl);
    ui_->hostEdit->setText(url.host(QUrl::FullyDecoded));
    d.model_.common.user = url.userName(QUrl::FullyDecoded);
    d.model_.common.password = url.password(QUrl::FullyDecoded);
    ui_->usernameEdit->setText(d.model_.common.user);
    ui_->passwordEdit->setText(d.model_.common.password);
    d.model_.urls.urlMedium.clear();
    d.model_.urls.urlLow.clear();
    d.model_.urls.urlPreview.clear();
    d.model_.audio.audioUrl.clear();
    d.catalogue_.TakePtzUrl(Utf8(ptzUrl), d.model_);
  }
  OnUrlComponentChanged();
}

void GeneralPage::ResetUrls() {
  d_->model_.urls.urlPreview.clear();
  d_->model_.urls.urlLow.clear();
  d_->model_.urls.urlMedium.clear();
  d_->model_.urls.urlHigh.clear();
}

void GeneralPage::SetSpecificUseHttps(bool use) {
  if (use == d_->model_.common.specificControlHttps) return;
  d_->model_.common.specificControlHttps = use;
  {
    const QSignalBlocker blocker(ui_->specUseHttpsCB);
    ui_->specUseHttpsCB->setChecked(use);
  }
  const QString port = ui_->specPortEdit->text();
  if (use && port == QLatin1String("80")) {
    ui_->specPortEdit->setText(QStringLiteral("443"));
    SetSpecificPort(QStringLiteral("443"));
  } else if (!use && port == QLatin1String("443")) {
    ui_->specPortEdit->setText(QStringLiteral("80"));
    SetSpecificPort(QStringLiteral("80"));
  }
}

}  // namespace trovix
