#include "camerasettings/SettingsPage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

namespace trovix {

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {}

SettingsPage::~SettingsPage() = default;

bool SettingsPage::IsDvr(const Settings& settings) { return settings.common.deviceType == Settings::kDeviceDvr; }

bool SettingsPage::IsDvrChannel(const Settings& settings) {
  return settings.common.deviceType == Settings::kDeviceIpCamera && settings.common.dvrId.IsValid();
}

void SettingsPage::ReportUserEdits() {
  // Only signals that the user's own actions send.
  for (auto* edit : findChildren<QLineEdit*>()) {
    connect(edit, &QLineEdit::textEdited, this, &SettingsPage::Changed, Qt::UniqueConnection);
  }
  for (auto* combo : findChildren<QComboBox*>()) {
    // An editable combo's line edit is covered above.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &SettingsPage::Changed, Qt::UniqueConnection);
  }
  // Check boxes and radio buttons; a push button runs a command.
  for (auto* button : findChildren<QAbstractButton*>()) {
    if (button->isCheckable()) {
      connect(button, &QAbstractButton::clicked, this, &SettingsPage::Changed, Qt::UniqueConnection);
    }
  }
  for (auto* slider : findChildren<QSlider*>()) {
    connect(slider, &QAbstractSlider::actionTriggered, this, &SettingsPage::Changed, Qt::UniqueConnection);
  }
}

}  // namespace trovix
