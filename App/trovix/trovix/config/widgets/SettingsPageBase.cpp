#include "config/widgets/SettingsPageBase.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

namespace trovix {

SettingsPageBase::SettingsPageBase(QWidget* parent) : QFrame(parent) {}

SettingsPageBase::~SettingsPageBase() = default;

void SettingsPageBase::ReportUserEdits() {
  // Only signals that the user's own actions send.
  for (auto* edit : findChildren<QLineEdit*>()) {
    connect(edit, &QLineEdit::textEdited, this, &SettingsPageBase::Changed, Qt::UniqueConnection);
  }
  for (auto* combo : findChildren<QComboBox*>()) {
    // An editable combo's line edit is covered above.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &SettingsPageBase::Changed, Qt::UniqueConnection);
  }
  // Check boxes and radio buttons; a push button runs a command.
  for (auto* button : findChildren<QAbstractButton*>()) {
    if (button->isCheckable()) {
      connect(button, &QAbstractButton::clicked, this, &SettingsPageBase::Changed, Qt::UniqueConnection);
    }
  }
  for (auto* slider : findChildren<QSlider*>()) {
    connect(slider, &QAbstractSlider::actionTriggered, this, &SettingsPageBase::Changed, Qt::UniqueConnection);
  }
}

}  // namespace trovix
