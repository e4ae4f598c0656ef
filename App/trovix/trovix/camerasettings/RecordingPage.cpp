#include "camerasettings/RecordingPage.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "camerasettings/GeneralPage.h"
#include "common/UrlDisplay.h"
#include "config/Settings.h"
#include "platform/vscore/url.h"

RecordingPage::RecordingPage(GeneralPage* generalPage, QWidget* parent)
    : QWidget(parent), generalPage_(generalPage), cbTimezoneFix_(new QCheckBox(tr("Archive timezone workaround"), this)) {
  setObjectName(QStringLiteral("RecordingPage"));
  cbTimezoneFix_->setObjectName(QStringLiteral("cbTimezoneFix"));
  cbTimezoneFix_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cbTimezoneFix_);
  layout->addStretch(1);
}

RecordingPage::~RecordingPage() = default;

void RecordingPage::SetSettings(int recordMode, const QString& quality,
                                const std::map<utils::EntityId, ApplicationSettings::Archive>& archives,
                                utils::EntityId archiveId, bool isDvr, bool isDvrChannel) {
  (void)archives;
  (void)isDvr;
  (void)isDvrChannel;
  recordMode_ = recordMode;
  quality_ = quality;
  archiveId_ = archiveId;
  UpdateExternalArchiveAvailability(generalPage_->GetExternalArchive().url, true);
  static const char* const kModeNames[] = {"",
                                           QT_TR_NOOP("disabled"),
                                           QT_TR_NOOP("continuous"),
                                           QT_TR_NOOP("detector triggered"),
                                           QT_TR_NOOP("by schedule"),
                                           QT_TR_NOOP("edge storage")};
  const QString mode = recordMode >= 0 && recordMode <= 5 ? tr(kModeNames[recordMode]) : QString();
  emit RecordingChanged(tr("Your current recording mode is <b>%1</b>. You can change it on the "
                           "<a href=tab.Recording>recording settings page</a>.")
                            .arg(mode));
  emit UseSchedulerRecord(recordMode == kRecordBySchedule);
}

int RecordingPage::RecordMode() const { return recordMode_; }

QString RecordingPage::QualityName() const {
  return quality_.isEmpty() ? QString() : RecordQualityName(RecordQualityIndex(quality_));
}

utils::EntityId RecordingPage::ArchiveId() const { return archiveId_; }

bool RecordingPage::IsFixTimezoneChecked() const { return cbTimezoneFix_->isChecked(); }

void RecordingPage::OnUpdateRecordingQualities(int idx) { (void)idx; }

void RecordingPage::UpdateExternalArchiveAvailability(QString archiveUrl, bool changeUseArchiveWorkaround) {
  if (!changeUseArchiveWorkaround) return;
  utils::Url url;
  utils::StringPairList query;
  std::string fix;
  const bool on = url.Parse(archiveUrl.toUtf8().toStdString(), true) && url.DissectQuery(&query) &&
                  query.Value("fix_timezone", &fix) && fix == "true";
  cbTimezoneFix_->setChecked(on);
}
