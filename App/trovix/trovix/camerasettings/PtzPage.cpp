#include "camerasettings/PtzPage.h"

PtzPage::PtzPage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("PtzPage")); }

PtzPage::~PtzPage() = default;

void PtzPage::SetSettings(utils::EntityId deviceId, const Settings::Ptz& ptz, bool isDvr) {
  (void)deviceId;
  (void)isDvr;
  ptz_ = ptz;
}

Settings::Ptz PtzPage::GetSettings() const { return ptz_; }

void PtzPage::OnPtzUrlChanged(QString ptzUrl) { ptz_.ptzUrl = ptzUrl; }

void PtzPage::OnPreviewStateChanged(Settings::PreviewState state) { (void)state; }
