#include "appsettings/widgets/MainSettingsDialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

MainSettingsDialog::MainSettingsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MainSettingsDialog"));
  setWindowTitle(tr("Settings"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(buttons);
  resize(640, 480);
}

MainSettingsDialog::~MainSettingsDialog() = default;

void MainSettingsDialog::SetSettings(const ApplicationSettings& settings) { settings_ = settings; }

void MainSettingsDialog::GetSettings(ApplicationSettings& settings) const { settings = settings_; }

bool MainSettingsDialog::GetAccount(ApplicationSettings::Account& account) const {
  account = settings_.account;
  return false;
}

Json::Value MainSettingsDialog::GetAnalyticsSettings() const { return Json::Value(); }
