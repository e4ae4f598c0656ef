// The message boxes of the configuration model: titled with the product
// name, an OK button only and, unlike QMessageBox::critical, no default button.
#pragma once

#include <QString>

class QWidget;

namespace trovix {

void ShowCriticalMessage(QWidget* parent, const QString& text);

}  // namespace trovix
