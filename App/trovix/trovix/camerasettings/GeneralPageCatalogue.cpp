// The catalogue side of the general page: the manufacturer, model and channel
// combos, what a change of them does, the update button, the protocol hint and
// the automatic device names.
#include <QFont>

#include "camerasettings/GeneralPage.h"
#include "camerasettings/GeneralPagePrivate.h"
#include "config/widgets/FormUtils.h"
#include "ui_GeneralPage.h"

namespace trovix {

// Adds to the combo without clearing it, which is the caller's task. The item data is the index in
// names, not the row: with a first text and two names, rows 0, 1 and 2 hold -1, 0 and 1.
void GeneralPage::FillManufacturerCombo(QComboBox* combo, const std::vector<std::string>& names,
                                        const QString& first) {
  if (!first.isEmpty()) combo->addItem(first, -1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    combo->addItem(QString::fromUtf8(names[i].c_str()), static_cast<int>(i));
  }
}

// The combo always ends with at least one entry: an empty list gives a single default entry, and
// an empty name in the list is shown with the default text.
void GeneralPage::FillModelCombo(QComboBox* combo, const std::vector<std::string>& names,
                                 const QString& defaultText) {
  combo->clear();
  if (names.empty()) combo->addItem(defaultText, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    combo->addItem(names[i].empty() ? defaultText : QString::fromUtf8(names[i].c_str()), static_cast<int>(i));
  }
}

// The index in the catalogue's list; -1 stands both for no selection and for the "other
// manufacturer" entry.
int GeneralPage::CurrentManufacturerIndex() const {
  return ui_->manufCB->currentIndex() < 0 ? -1 : ui_->manufCB->currentData().toInt();
}

QString GeneralPage::CurrentManufacturerText() const {
  return ui_->manufCB->currentIndex() < 0 ? QString() : ui_->manufCB->currentText();
}

// Runs for the user's choice and once from SetSettings. It puts the URLs right first, then fills
// the models, then hands over to OnModelChanged, which selects the updaters.
void GeneralPage::OnManufacturerChanged(int defaultChannelsCount) {
  Private& d = *d_;
  const bool other = !d.useDvrCatalogue_ && CurrentManufacturerIndex() < 0;
  if (!other && !d.useDvrCatalogue_ && d.usesCustomUpdater_ && !d.loading_) {
    // Leaving the custom entry for a catalogue manufacturer keeps the user's own URLs, so that
    // coming back can restore them. This must happen before ResetUrls.
    d.ownUrls_ = d.urls_;
    d.hasOwnUrls_ = true;
  }
  if (d.manufacturerInitialised_) {
    ResetUrls();
    if (other && d.hasOwnUrls_) d.urls_ = d.ownUrls_;
  } else {
    // The first call after a load only sets the flag, so the loaded URLs survive it.
    d.manufacturerInitialised_ = true;
  }
  {
    // Filling the combo changes its index; blocked, OnModelChanged runs just once, from the call
    // below, with the right channel count.
    const QSignalBlocker blocker(ui_->modelCB);
    const std::string name = CurrentManufacturerText().toUtf8().toStdString();
    FillModelCombo(ui_->modelCB, d.useDvrCatalogue_ ? d.factory_.DvrModels(name) : d.factory_.CameraModels(name),
                   DefaultModelText());
  }
  const bool choice = ui_->modelCB->count() > 1 && (d.useDvrCatalogue_ || CurrentManufacturerIndex() >= 0);
  ui_->modelCB->setEnabled(ui_->manufCB->isEnabled() && choice);
  OnModelChanged(defaultChannelsCount);
}

void GeneralPage::OnModelChanged(int defaultChannelsCount) {
  Private& d = *d_;
  const int kind = d.common_.deviceType;
  if (kind == Settings::kDeviceIpCamera || kind == Settings::kDeviceDvr) {
    // An updater that already exists means another model was selected before, so what belonged to
    // that model is reset.
    if (d.cameraUpdater_ || d.dvrUpdater_) {
      ui_->rtspTransportCB->setCurrentIndex(0);
      if (d.dvrUpdater_ && kind == Settings::kDeviceDvr && !d.loading_) {
        // The ids must be released before the table is cleared, since they are read from it.
        ReleaseNewChannelIds();
        d.channelsSettings_.clear();
        const QSignalBlocker blocker(ui_->channelsCB);
        ui_->channelsCB->clear();
        // If the new updater offers no description, this row remains and OnChannelsChanged records
        // a count of 0.
        ui_->channelsCB->addItem(QStringLiteral("0"), 0);
      }
    }
    SelectUpdaters(ui_->manufCB->currentText(), ui_->modelCB->currentText());
    ApplyConnectionFields(d.cameraUpdater_, d.dvrUpdater_);
  }
  ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, defaultChannelsCount);
}

void GeneralPage::ApplyModelSelection(CameraUpdaterPtr cameraUpdater, DvrUpdaterPtr dvrUpdater,
                                      int defaultChannelsCount) {
  ApplyUpdaterDescription(cameraUpdater, dvrUpdater);
  UpdateAdvancedRows();
  UpdateUpdateButton();
  d_->openInBrowserAction_->setVisible(IsMjpegUrl(d_->urls_.urlHigh));
  FillChannelsCombo(dvrUpdater);
  // -1 keeps the current row. Otherwise the count is looked up by its text: with 4, 8 and 16 on
  // offer, 16 selects row 2, while 12 is not found and selects row 0.
  if (defaultChannelsCount != -1) {
    const int entry =
        ui_->channelsCB->findText(QString::number(defaultChannelsCount), Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui_->channelsCB->setCurrentIndex(entry < 0 ? 0 : entry);
  }
  // Needed because setCurrentIndex sends no signal when the row stays the same. When the row did
  // change, the handler runs a second time.
  OnChannelsChanged(ui_->channelsCB->currentIndex());
}

void GeneralPage::FillChannelsCombo(const DvrUpdaterPtr& dvrUpdater) {
  if (d_->common_.deviceType != Settings::kDeviceDvr || !dvrUpdater) return;
  const auto description = dvrUpdater->GetDeviceInfo();
  if (!description.IsSet()) return;
  const QSignalBlocker blocker(ui_->channelsCB);
  ui_->channelsCB->clear();
  const std::vector<std::uint32_t>& counts = description->channels;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    ui_->channelsCB->addItem(QString::number(counts[i]), static_cast<int>(i));
    const std::uint32_t count = counts[i];
    // Powers of two are shown in bold: 16 & 15 is 0, but 12 & 11 is 8. Zero would pass the bit
    // test too and is excluded first.
    if (count > 0 && (count & (count - 1)) == 0) {
      QFont bold = ui_->channelsCB->font();
      bold.setWeight(75);
      ui_->channelsCB->setItemData(static_cast<int>(i), bold, Qt::FontRole);
    }
  }
  // A single count leaves nothing to choose.
  ui_->channelsCB->setEnabled(ui_->channelsCB->count() > 1);
}

// The count is read from the text, as the item data is only the row in the list. It is stored
// before the URL update and the signal, so both already see the new count.
void GeneralPage::OnChannelsChanged(int idx) {
  // A device that offers no channel counts (one asked over the network, not
  // yet asked) keeps the count it has.
  if (idx >= 0) d_->common_.channels = static_cast<int>(ui_->channelsCB->itemText(idx).toUInt());
  OnUrlComponentChanged();
  emit ChannelsChanged();
}

// The button is offered where the factory reports that the manufacturer has no instant update. A
// DVR channel does not get it, and an unidentified device gets it if either catalogue reports so.
void GeneralPage::UpdateUpdateButton() {
  const Private& d = *d_;
  const std::string text = ui_->manufCB->currentText().toUtf8().toStdString();
  bool visible = false;
  switch (d.common_.deviceType) {
    case Settings::kDeviceIpCamera:
      visible = !d.isDvrChannel_ && d.factory_.HasNoInstantUpdateCamera(text);
      break;
    case Settings::kDeviceDvr:
      visible = d.factory_.HasNoInstantUpdateDvr(text);
      break;
    case Settings::kDeviceUnidentified:
      visible = d.factory_.HasNoInstantUpdateCamera(text) || d.factory_.HasNoInstantUpdateDvr(text);
      break;
    default:
      break;
  }
  ui_->pbUpd->setVisible(visible);
}

void GeneralPage::UpdateProtocolHint() {
  const QString& protocol = d_->connection_.backendProtocol;
  ui_->backendProtocolChB->setVisible(!protocol.isEmpty());
  // Setting the box also shows or hides the frame and line through its toggled connections. An
  // empty protocol unchecks it, so the frame does not stay open under a hidden box.
  ui_->backendProtocolChB->setChecked(!protocol.isEmpty() && d_->connection_.showBackendSettings);
  if (protocol.isEmpty()) return;
  ui_->backendProtocolLabel->setText(
      tr("The device supports the %1 protocol.\nUpdate the configuration to get access to advanced device "
         "capabilities.")
          .arg(protocol));
  ui_->backendProtocolChB->setText(protocol);
}

// A given hint is returned as it is, without the check for uniqueness. Manufacturer "M" and model
// "X1" give "IP Camera (M - X1)"; a model without a manufacturer is left out.
QString GeneralPage::CameraDisplayName(const QString& hint,
                                       const std::vector<ApplicationSettings::IpCamera>& cameras) const {
  if (!hint.isEmpty()) return hint;
  QString manufacturer = ui_->manufCB->currentText();
  QString model = ui_->modelCB->currentText();
  if (manufacturer == OtherManufacturerText()) manufacturer.clear();
  if (model == DefaultModelText()) model.clear();
  QString name = QStringLiteral("IP Camera");
  if (!manufacturer.isEmpty() && !model.isEmpty()) {
    // This form of arg replaces all places in one pass, so a "%1" inside a name is not replaced
    // again.
    name = QStringLiteral("%1 (%2 - %3)").arg(name, manufacturer, model);
  } else if (!manufacturer.isEmpty()) {
    name = QStringLiteral("%1 (%2)").arg(name, manufacturer);
  }
  return MakeUniqueCameraName(name, cameras);
}

// Manufacturer "M" with 16 channels selected gives "M DVR/NVR (16 channels)"; without a
// manufacturer the channel count is left out too. As for cameras, a hint is returned unchanged.
QString GeneralPage::DvrDisplayName(const QString& hint, const std::vector<ApplicationSettings::Dvr>& dvrs) const {
  if (!hint.isEmpty()) return hint;
  const QString manufacturer = ui_->manufCB->currentText();
  QString name = QStringLiteral("DVR/NVR");
  if (!manufacturer.isEmpty()) {
    name = QStringLiteral("%1 %2 (%3)")
               .arg(manufacturer, name, QStringLiteral("%1 channels").arg(ui_->channelsCB->currentText()));
  }
  return MakeUniqueDvrName(name, dvrs);
}

}  // namespace trovix
