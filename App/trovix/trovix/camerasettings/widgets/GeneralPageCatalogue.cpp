// The General page's catalogue combos: manufacturer and model, a DVR's
// channel counts, and what a choice gives the page (the updaters, the rows,
// the hint of a protocol the device also speaks).
#include "camerasettings/widgets/GeneralPage.h"

#include <QFont>

#include <string>
#include <vector>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/widgets/GeneralPagePrivate.h"
#include "ui_GeneralPage.h"

namespace trovix {

using general_page::Texts;
using general_page::Utf8;

namespace {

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

// The recorded model is selected as a load, not as the user's change: a
// user's change starts the DVR's channels afresh, a load keeps the loaded
// channel records and count.
void GeneralPage::SelectLoadedModel(const Settings& settings) {
  Private& d = *d_;
  const int model = ui_->modelCB->findText(d.model_.common.model, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (model < 0 || model == ui_->modelCB->currentIndex()) return;
  {
    const QSignalBlocker blocker(ui_->modelCB);
    ui_->modelCB->setCurrentIndex(model);
  }
  emit ChangeDeviceName();
  // Channel records made for the model that stood first are not the DVR's.
  ReleaseNewChannelIds();
  d.model_.channelsSettings = settings.channelsSettings;
  d.model_.disabledChannels = settings.disabledChannels;
  d.catalogue_.Select(Utf8(ui_->manufCB->currentText()), ui_->modelCB->currentText(), d.model_);
  d.inquiry_.FastUpdate(TakeForm());
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), settings.common.channels);
}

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
    d.model_.urls = Settings::StreamUrls();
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
        d.inquiry_.ReleaseNewChannelIds();
        d.model_.channelsSettings.clear();
        const QSignalBlocker blocker(ui_->channelsCB);
        ui_->channelsCB->clear();
        ui_->channelsCB->addItem(QStringLiteral("0"), 0);
      }
    }
    d.catalogue_.Select(Utf8(ui_->manufCB->currentText()), ui_->modelCB->currentText(), d.model_);
    d.inquiry_.FastUpdate(TakeForm());
  }
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), defaultChannelsCount);
}

void GeneralPage::ApplyModelSelection(CameraUpdaterPtr cameraUpdater, DvrUpdaterPtr dvrUpdater,
                                      int defaultChannelsCount) {
  d_->inquiry_.ApplyDescription(cameraUpdater, dvrUpdater);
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

}  // namespace trovix
