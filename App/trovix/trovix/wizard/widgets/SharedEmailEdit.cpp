#include "wizard/widgets/SharedEmailEdit.h"

#include <QLineEdit>

#include "wizard/SetupWizardState.h"

namespace trovix {

void ShareEmail(QLineEdit* edit, WizardEmail& email) {
  QObject::connect(edit, &QLineEdit::textChanged, &email, &WizardEmail::Set);
  // Set only when it differs: the edit's own change comes back unchanged.
  QObject::connect(&email, &WizardEmail::Changed, edit, [edit](const QString& text) {
    if (edit->text() != text) edit->setText(text);
  });
}

}  // namespace trovix
