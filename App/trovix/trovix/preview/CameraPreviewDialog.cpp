/*
 * Builds the preview window in code and reports how it was closed. "Close" rejects the dialog;
 * "Settings..." sets a flag and accepts it, so the opener can query the flag once the modal run
 * ends.
 */
#include "preview/CameraPreviewDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CameraPreviewDialog::CameraPreviewDialog(const ApplicationSettings::IpCamera& camera,
                                         bool showSettingsButton, QWidget* parent)
    : QDialog(parent),
      settingsButton_(new QPushButton(tr("Settings..."), this)),
      closeButton_(new QPushButton(tr("&Close"), this)) {
  setObjectName(QStringLiteral("CameraPreviewDialog"));
  settingsButton_->setObjectName(QStringLiteral("settingsButton"));
  closeButton_->setObjectName(QStringLiteral("closeButton"));
  setWindowTitle(camera.name);
  // Removes the "?" button from the title bar.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(settingsButton_);
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(593, 508);

  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(settingsButton_, &QPushButton::clicked, this, &CameraPreviewDialog::OnSettings);
  // A hidden button takes no room in the layout, and the stretch keeps "Close" at the right.
  settingsButton_->setVisible(showSettingsButton);
}

CameraPreviewDialog::~CameraPreviewDialog() = default;

void CameraPreviewDialog::OnSettings() {
  // Set before accept(), so that it already holds when the dialog reports its end.
  settingsRequested_ = true;
  accept();
}
