// How the account dialog and the wizard's account pages report a failed
// cloud request.
#pragma once

#include <QString>

class QWidget;

namespace trovix {

// A critical message box over the parent, titled with the product name, OK
// only: "<title>: <detail>!", or "<title>!" without a detail.
void ShowCloudFailureMessage(QWidget* parent, const QString& title, const QString& detail);

}  // namespace trovix
