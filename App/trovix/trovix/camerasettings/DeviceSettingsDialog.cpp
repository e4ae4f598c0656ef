/*
 * Keeps separate slots for the general record, a camera, a DVR and a webcam. Each setter copies
 * into its own slot and the matching getter copies it out again, so setting one kind leaves the
 * others as they were. The buttons only end the dialog with accept or reject and touch no slot, so
 * the caller must look at the dialog result before it takes a record back.
 */
#include "camerasettings/DeviceSettingsDialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

DeviceSettingsDialog::DeviceSettingsDialog(ApplicationSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("DeviceSettingsDialog"));
  setWindowTitle(tr("Camera settings"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(buttons);
  resize(640, 480);
}

DeviceSettingsDialog::~DeviceSettingsDialog() = default;

void DeviceSettingsDialog::SetSettings(const Settings& record) { record_ = record; }

Settings DeviceSettingsDialog::GetSettings() const { return record_; }

// Read from record_ alone: SetIpCamera, SetDvr and SetWebCamera do not change the kind reported
// here.
int DeviceSettingsDialog::DeviceType() const { return record_.common.deviceType; }

void DeviceSettingsDialog::SetIpCamera(const ApplicationSettings::IpCamera& camera) { camera_ = camera; }

void DeviceSettingsDialog::GetIpCamera(ApplicationSettings::IpCamera& camera) const { camera = camera_; }

void DeviceSettingsDialog::SetDvr(const ApplicationSettings::Dvr& dvr) { dvr_ = dvr; }

void DeviceSettingsDialog::GetDvr(ApplicationSettings::Dvr& dvr) const { dvr = dvr_; }

void DeviceSettingsDialog::SetWebCamera(const ApplicationSettings::WebCamera& webcam) { webcam_ = webcam; }

void DeviceSettingsDialog::GetWebCamera(ApplicationSettings::WebCamera& webcam) const { webcam = webcam_; }
