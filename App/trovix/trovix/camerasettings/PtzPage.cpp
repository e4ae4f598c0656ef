#include "camerasettings/PtzPage.h"

#include <QVBoxLayout>

#include "preview/widgets/VideoOutputWidget.h"

PtzPage::PtzPage(QWidget* parent) : QWidget(parent), videoOutputWidget_(new VideoOutputWidget(this)) {
  setObjectName(QStringLiteral("PtzPage"));
  videoOutputWidget_->setObjectName(QStringLiteral("videoOutputWidget"));
  videoOutputWidget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(videoOutputWidget_);
}

PtzPage::~PtzPage() = default;

void PtzPage::SetSettings(utils::EntityId deviceId, const Settings::Ptz& ptz, bool isDvr) {
  (void)deviceId;
  ptz_ = ptz;
  videoOutputWidget_->setVisible(!isDvr);
}

Settings::Ptz PtzPage::GetSettings() const { return ptz_; }

VideoOutputWidget* PtzPage::GetVideoOutputWidget() const { return videoOutputWidget_; }

void PtzPage::OnPtzUrlChanged(QString ptzUrl) { ptz_.ptzUrl = ptzUrl; }

void PtzPage::OnPreviewStateChanged(Settings::PreviewState state) { (void)state; }
