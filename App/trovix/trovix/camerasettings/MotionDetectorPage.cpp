#include "camerasettings/MotionDetectorPage.h"

#include <QLabel>
#include <QVBoxLayout>

MotionDetectorPage::MotionDetectorPage(QWidget* parent) : QWidget(parent), hintLabel_(new QLabel(this)) {
  setObjectName(QStringLiteral("MotionDetectorPage"));
  hintLabel_->setObjectName(QStringLiteral("mdHintLabel"));
  hintLabel_->setAlignment(Qt::AlignCenter);
  hintLabel_->setWordWrap(true);
  connect(hintLabel_, &QLabel::linkActivated, this, &MotionDetectorPage::LinkActivated);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(hintLabel_);
}

MotionDetectorPage::~MotionDetectorPage() = default;

void MotionDetectorPage::SetSettings(const Settings::Detector& detector, bool isDvr, bool isDvrChannel) {
  (void)isDvrChannel;
  detector_ = detector;
  hintLabel_->setVisible(!isDvr);
}

Settings::Detector MotionDetectorPage::GetSettings() const { return detector_; }

void MotionDetectorPage::SetPreviewManager(CameraPreviewManager* manager) { previewManager_ = manager; }

void MotionDetectorPage::UpdateSwMotionDetection(bool hasMd, bool hasExMd, std::string mdUrl) {
  (void)hasMd;
  (void)hasExMd;
  (void)mdUrl;
}

void MotionDetectorPage::OnConnectParamsChanged(utils::StringPairList params) { (void)params; }

void MotionDetectorPage::SetHintLabel(QString labelTxt) { hintLabel_->setText(labelTxt); }

void MotionDetectorPage::OnPreviewStateChanged(Settings::PreviewState state) { (void)state; }
