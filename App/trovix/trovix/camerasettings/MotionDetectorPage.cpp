#include "camerasettings/MotionDetectorPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "preview/CameraPreviewManager.h"
#include "preview/widgets/VideoOutputWidget.h"

MotionDetectorPage::MotionDetectorPage(QWidget* parent)
    : QWidget(parent), videoOutputWidget_(new VideoOutputWidgetWithExcludeZones(this)), hintLabel_(new QLabel(this)) {
  setObjectName(QStringLiteral("MotionDetectorPage"));
  videoOutputWidget_->setObjectName(QStringLiteral("videoOutputWidget"));
  videoOutputWidget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  hintLabel_->setObjectName(QStringLiteral("mdHintLabel"));
  hintLabel_->setAlignment(Qt::AlignCenter);
  hintLabel_->setWordWrap(true);
  connect(hintLabel_, &QLabel::linkActivated, this, &MotionDetectorPage::LinkActivated);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(videoOutputWidget_, 1);
  layout->addWidget(hintLabel_);
}

MotionDetectorPage::~MotionDetectorPage() = default;

void MotionDetectorPage::SetSettings(const Settings::Detector& detector, bool isDvr, bool isDvrChannel) {
  (void)isDvrChannel;
  detector_ = detector;
  isDvr_ = isDvr;
  hintLabel_->setVisible(!isDvr);
  videoOutputWidget_->setVisible(!isDvr);
  if (!isDvr) videoOutputWidget_->SetZones(detector.mdExcludedZoneList);
}

Settings::Detector MotionDetectorPage::GetSettings() const {
  Settings::Detector detector = detector_;
  if (!isDvr_) detector.mdExcludedZoneList = CopyExcludeZones(*videoOutputWidget_);
  return detector;
}

void MotionDetectorPage::SetPreviewManager(CameraPreviewManager* manager) {
  previewManager_ = manager;
  connect(videoOutputWidget_, &VideoOutputWidgetWithExcludeZones::ZoneCountChanged, manager,
          [this, manager] { manager->UpdateExcludeZones(CopyExcludeZones(*videoOutputWidget_)); });
}

VideoOutputWidgetWithExcludeZones* MotionDetectorPage::GetVideoOutputWidget() const { return videoOutputWidget_; }

void MotionDetectorPage::UpdateSwMotionDetection(bool hasMd, bool hasExMd, std::string mdUrl) {
  (void)hasMd;
  (void)hasExMd;
  (void)mdUrl;
}

void MotionDetectorPage::OnConnectParamsChanged(utils::StringPairList params) { (void)params; }

void MotionDetectorPage::SetHintLabel(QString labelTxt) { hintLabel_->setText(labelTxt); }

void MotionDetectorPage::OnPreviewStateChanged(Settings::PreviewState state) { (void)state; }
