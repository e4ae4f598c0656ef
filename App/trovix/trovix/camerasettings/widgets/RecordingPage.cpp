/*
 * Fills the recording tab from a record, keeps its entries in step with what the device offers,
 * and gives the choices back in Save. Load takes the mode, quality and archive from the record,
 * but the stream URLs and the external archive URL from generalModel_, which must therefore be up
 * to date first. The mode is held by the radio buttons alone; OnRecordingChange derives from them
 * which fields are enabled and what the other pages are told.
 */
#include "camerasettings/widgets/RecordingPage.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

#include "camerasettings/ConnectionHelpers.h"
#include "camerasettings/DeviceKind.h"
#include "camerasettings/GeneralPageModel.h"
#include "config/Settings.h"
#include "introspection/url_schemes.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/url.h"
#include "ui_RecordingPage.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(RecordingPage)
};

// The quality entries' texts, by quality value 0..4.
const char* const kQualityTexts[] = {
    QT_TRANSLATE_NOOP("RecordingPage", "High"), QT_TRANSLATE_NOOP("RecordingPage", "Medium"),
    QT_TRANSLATE_NOOP("RecordingPage", "High+Medium"), QT_TRANSLATE_NOOP("RecordingPage", "Low"),
    QT_TRANSLATE_NOOP("RecordingPage", "High+Low")};

// The mode names of the hint, by mode 1..5.
const char* const kModeNames[] = {
    QT_TRANSLATE_NOOP("RecordingPage", "disabled"), QT_TRANSLATE_NOOP("RecordingPage", "continuous"),
    QT_TRANSLATE_NOOP("RecordingPage", "detector triggered"), QT_TRANSLATE_NOOP("RecordingPage", "by schedule"),
    QT_TRANSLATE_NOOP("RecordingPage", "edge storage")};

// The item data of the empty quality entry of channels that differ.
constexpr int kPartialQuality = -1;

}  // namespace

RecordingPage::RecordingPage(const GeneralPageModel* generalModel, const ApplicationSettings& appSettings,
                             QWidget* parent)
    : RecordPage(parent),
      generalModel_(generalModel),
      appSettings_(appSettings),
      ui_(std::make_unique<Ui::RecordingPage>()) {
  ui_->setupUi(this);
  ui_->cbTimezoneFix->hide();
  connect(ui_->recDetectorLabel, &QLabel::linkActivated, this, &RecordingPage::LinkActivated);
  connect(ui_->recScheduleLabel, &QLabel::linkActivated, this, &RecordingPage::LinkActivated);
  // One switch of mode can toggle two buttons, the old and the new, and so run OnRecordingChange
  // twice. It reads the buttons, not the signal's argument, so a repeat does no harm.
  for (int mode = 1; mode <= 5; ++mode) {
    connect(ModeButton(mode), &QRadioButton::toggled, this, &RecordingPage::OnRecordingChange);
  }
  connect(ui_->archiveCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RecordingPage::OnArchiveChanged);
  connect(ui_->qualityCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &RecordingPage::OnRecordingQualityChanged);
  ReportUserEdits();
}

RecordingPage::~RecordingPage() = default;

void RecordingPage::Save(Settings& settings) const {
  // Without edge storage or channel lists the record's URL stays as it came in, whatever the box
  // holds.
  if (RecordMode() == kRecordRemoteArchive || !settings.channelsSettings.empty() ||
      !settings.disabledChannels.empty()) {
    settings.externalArchiveUrl = WithFixTimezone(settings.externalArchiveUrl, ui_->cbTimezoneFix->isChecked());
  }
  settings.common.recordQuality = QualityName();
  settings.common.localArchiveId = ArchiveId();
  settings.detector.recordType = RecordMode();
}

// The order of the array is the mode numbering that the record and kModeNames use: mode 4 is
// buttons[3], the schedule button. Load relies on the null for other values to recognise channels
// that differ.
QRadioButton* RecordingPage::ModeButton(int mode) const {
  QRadioButton* const buttons[] = {ui_->recNoneRB, ui_->recContRB, ui_->recDetectorRB, ui_->recScheduleRB,
                                   ui_->recRemoteRB};
  return mode >= 1 && mode <= 5 ? buttons[mode - 1] : nullptr;
}

utils::EntityId RecordingPage::ArchiveAt(int pos) const {
  const QVariant data = ui_->archiveCB->itemData(pos);
  // A position without data, such as the -1 of an empty box, gives a default-constructed id.
  return data.canConvert<utils::EntityId>() ? data.value<utils::EntityId>() : utils::EntityId();
}

void RecordingPage::Load(const Settings& settings) {
  const int recordMode = settings.detector.recordType;
  const QString& quality = settings.common.recordQuality;
  const ArchiveMap& archives = appSettings_.archives;
  const utils::EntityId archiveId = settings.common.archiveId;
  archives_ = &archives;
  isDvr_ = IsDvr(settings);
  isDvrChannel_ = IsDvrChannel(settings);
  partialQuality_ = quality.isEmpty();

  {
    const QSignalBlocker blocker(ui_->archiveCB);
    ui_->archiveCB->clear();
    // Channels on different archives: an empty entry, chosen, until the
    // user picks an archive for them all.
    if (!archiveId.IsValid()) ui_->archiveCB->addItem(QString(), QVariant::fromValue(archiveId));
    int position = 0;
    int added = 0;
    for (const auto& [id, archive] : archives) {
      if (!archive.isLocal) continue;
      ui_->archiveCB->addItem(archive.name, QVariant::fromValue(id));
      if (!archive.useArchive) {
        ui_->archiveCB->setItemIcon(ui_->archiveCB->count() - 1, style()->standardIcon(QStyle::SP_MessageBoxWarning));
      }
      // Skipped archives are not counted, so this is the box position: with local A, external B
      // and local C, the id of C gives 1. An empty entry exists just for an invalid id, where
      // position stays 0 and selects it.
      if (id == archiveId) position = added;
      ++added;
    }
    ui_->archiveCB->setVisible(added > 1);
    ui_->archiveCBLabel->setVisible(added > 1);
    const auto found = archives.find(archiveId);
    UpdateUseArchive(!archiveId.IsValid() || (found != archives.end() && found->second.useArchive));
    ui_->archiveCB->setCurrentIndex(position);
  }

  if (QRadioButton* button = ModeButton(recordMode)) {
    button->setChecked(true);
  } else {
    // Channels that differ in mode: none chosen.
    for (int mode = 1; mode <= 5; ++mode) {
      QRadioButton* other = ModeButton(mode);
      // Qt refuses to uncheck the checked button of an auto-exclusive group, so a mode left from
      // an earlier Load would stay chosen without this.
      other->setAutoExclusive(false);
      other->setChecked(false);
      other->setAutoExclusive(true);
    }
  }

  // Comes after the mode is checked, since an empty archive URL moves mode 5 to mode 3, and before
  // the two calls below, which read timezoneFixApplicable_ to show or hide widgets.
  UpdateExternalArchiveAvailability(generalModel_->externalArchiveUrl, true);
  OnRecordingChange();
  OnUpdateRecordingQualities(RecordQualityIndex(quality));
}

int RecordingPage::RecordMode() const {
  for (int mode = 1; mode <= 5; ++mode) {
    if (ModeButton(mode)->isChecked()) return mode;
  }
  return 0;
}

QString RecordingPage::QualityName() const {
  // Covers the empty entry and a box with nothing selected; the data of neither is a quality to be
  // named.
  if (ui_->qualityCB->currentText().isEmpty()) return QString();
  return RecordQualityName(ui_->qualityCB->currentData().toInt());
}

utils::EntityId RecordingPage::ArchiveId() const { return ArchiveAt(ui_->archiveCB->currentIndex()); }

void RecordingPage::OnUpdateRecordingQualities(int idx) {
  const Settings::StreamUrls urls = generalModel_->urls;
  const bool hasMid = !urls.urlMedium.isEmpty();
  const bool hasLow = !urls.urlLow.isEmpty();
  // Read before clear() loses it, so that a call with the default idx can keep the user's choice.
  const int remembered = ui_->qualityCB->currentIndex() >= 0 ? ui_->qualityCB->currentData().toInt() : 0;
  {
    const QSignalBlocker blocker(ui_->qualityCB);
    ui_->qualityCB->clear();
    if (partialQuality_) ui_->qualityCB->addItem(QString(), kPartialQuality);
    ui_->qualityCB->addItem(Texts::tr(kQualityTexts[0]), 0);
    // Positions are not qualities: a device with just a low stream offers 0, 3 and 4, so Low is at
    // position 1. Hence the value travels as item data.
    if (hasMid) {
      ui_->qualityCB->addItem(Texts::tr(kQualityTexts[1]), 1);
      ui_->qualityCB->addItem(Texts::tr(kQualityTexts[2]), 2);
    }
    if (hasLow) {
      ui_->qualityCB->addItem(Texts::tr(kQualityTexts[3]), 3);
      ui_->qualityCB->addItem(Texts::tr(kQualityTexts[4]), 4);
    }
  }
  // The channels' differing qualities stay chosen until the user picks one.
  if (idx == -1) idx = partialQuality_ ? kPartialQuality : remembered;
  if (idx != kPartialQuality) idx = std::clamp(idx, 0, 4);
  ui_->qualityCB->setVisible(hasMid || hasLow);
  ui_->qualityLabel->setVisible(hasMid || hasLow);
  UpgradeQualityIfAvailable(idx, hasMid, hasLow);
  ui_->line->setVisible(hasMid || hasLow || ui_->archiveCB->count() >= 2 || timezoneFixApplicable_);
  ui_->settingsCap->setVisible(ui_->archiveCB->count() > 1 || ui_->qualityCB->count() > 1 || timezoneFixApplicable_);
}

// Replaces a quality whose stream is gone by one the box offers: without a low stream, High+Low
// (4) becomes High+Medium (2) if there is a medium stream, else High (0). The values 0 and -1 pass
// through. Selecting the entry here is not blocked and can call OnRecordingQualityChanged.
void RecordingPage::UpgradeQualityIfAvailable(int currentQuality, bool hasMid, bool hasLow) {
  int quality = currentQuality;
  if (quality == 3 && !hasLow) {
    quality = hasMid ? 1 : 0;
  } else if (quality == 4 && !hasLow) {
    quality = hasMid ? 2 : 0;
  } else if (quality == 1 && !hasMid) {
    quality = 0;
  } else if (quality == 2 && !hasMid) {
    quality = hasLow ? 4 : 0;
  }
  ui_->qualityCB->setCurrentIndex(ui_->qualityCB->findData(quality));
}

void RecordingPage::OnRecordingQualityChanged(int pos) {
  // Choosing the empty entry of differing channels is no choice.
  if (pos < 0 || ui_->qualityCB->itemData(pos).toInt() == kPartialQuality) return;
  // Cleared before the rebuild below, which would otherwise add the empty entry again. The
  // rebuild's own selection may re-enter this method, but finds no empty entry then and stops.
  partialQuality_ = false;
  // The empty entry goes once a real quality is chosen; the choice is the
  // chosen entry's quality, whichever entries the device offers.
  if (ui_->qualityCB->findData(kPartialQuality) >= 0) OnUpdateRecordingQualities(ui_->qualityCB->itemData(pos).toInt());
}

void RecordingPage::OnArchiveChanged(int pos) {
  // The external archive update can lead here before the first Load, when there is no map to
  // search.
  if (archives_ == nullptr) return;
  if (pos > 0 && ui_->archiveCB->count() > 0 && !ArchiveAt(0).IsValid()) {
    // Removing entry 0 shifts the current index and would re-enter this slot. Position 2 becomes
    // 1, still the same archive.
    const QSignalBlocker blocker(ui_->archiveCB);
    ui_->archiveCB->removeItem(0);
    --pos;
  }
  const utils::EntityId id = ArchiveAt(pos);
  const auto found = archives_->find(id);
  // The invalid id of differing channels raises no warning; a valid id missing from the map does,
  // like a disabled archive.
  UpdateUseArchive(!id.IsValid() || (found != archives_->end() && found->second.useArchive));
}

void RecordingPage::UpdateUseArchive(bool use) {
  ui_->archiveLabelIcon->setVisible(!use);
  ui_->archiveLabel->setVisible(!use);
  ui_->archiveLine->setVisible(!use);
  if (use) return;
  ui_->archiveLabel->setMargin(5);
  ui_->archiveLabel->setText(Texts::tr("<b>Warning</b>: The archive is disabled. Video will not be recorded."));
  ui_->archiveLabelIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
}

void RecordingPage::UpdateExternalArchiveAvailability(QString archiveUrl, bool changeUseArchiveWorkaround) {
  const bool hasArchive = !archiveUrl.isEmpty();
  // Edge storage is left before its button is hidden, or Save would still write mode 5 from a
  // button the user cannot see.
  if (!hasArchive && ui_->recRemoteRB->isChecked()) ui_->recDetectorRB->setChecked(true);
  ui_->recRemoteRB->setVisible(hasArchive);
  ui_->recRemoteLabel->setVisible(hasArchive);
  ui_->line_2->setVisible(hasArchive);

  utils::Url url;
  const bool parses = hasArchive && url.Parse(archiveUrl.toStdString(), true);
  timezoneFixApplicable_ = parses && introspection::SchemeTakesTimezoneFix(url.Scheme());
  bool on = false;
  utils::StringPairList query;
  std::string value;
  // Just the text "true" turns the fix on; a URL that does not parse or lacks the item leaves it
  // off.
  if (parses && url.DissectQuery(&query) && query.Value("fix_timezone", &value)) on = value == "true";
  // Load passes true to take the box from the URL; with the default the user's tick survives a
  // changed URL.
  if (changeUseArchiveWorkaround) ui_->cbTimezoneFix->setChecked(on);
  // Needed even if the switch to detector mode above already ran it, because
  // timezoneFixApplicable_ was still the old value then.
  OnRecordingChange();
}

void RecordingPage::OnRecordingChange() {
  const bool remote = ui_->recRemoteRB->isChecked();
  const bool off = remote || ui_->recNoneRB->isChecked();
  ui_->archiveCB->setEnabled(!off);
  ui_->qualityCB->setEnabled(!off);
  if (remote) {
    // Edge storage does not use the chosen local archive, so a disabled one is no reason to warn.
    UpdateUseArchive(true);
  } else {
    OnArchiveChanged(ui_->archiveCB->currentIndex());
  }
  // A DVR shows the box in any mode, a single camera just with edge storage, and a DVR channel not
  // at all.
  ui_->cbTimezoneFix->setVisible(timezoneFixApplicable_ && (isDvr_ || (!isDvrChannel_ && remote)));

  const int mode = RecordMode();
  // Mode 2 takes kModeNames[1], "continuous"; mode 0 of differing channels leaves the name in the
  // hint empty.
  const QString name = mode > 0 ? Texts::tr(kModeNames[mode - 1]) : QString();
  emit RecordingChanged(Texts::tr("Your current recording mode is <b>%1</b>. You can change it on the "
                                  "<a href=tab.Recording>recording settings page</a>.")
                            .arg(name));
  emit UseSchedulerRecord(ui_->recScheduleRB->isChecked());
}

}  // namespace trovix
