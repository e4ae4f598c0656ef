// The message boxes of the configuration model: titled with the product
// name, an OK button only and, unlike QMessageBox::critical, no default button.
#pragma once

#include <QString>

class QWidget;

namespace trovix {

// A non-empty `cause` (plain text, such as what a failed program wrote) is
// shown below the text.
void ShowCriticalMessage(QWidget* parent, const QString& text, const QString& cause = QString());

}  // namespace trovix
