/*
 * Shows a cloud failure in a modal box, leaving the joining of title and detail to
 * CloudFailureText.
 */
#include "cloud/widgets/CloudFailureMessage.h"

#include <QMessageBox>

#include "cloud/CloudLink.h"
#include "common/ProductInfo.h"

namespace trovix {

void ShowCloudFailureMessage(QWidget* parent, const QString& title, const QString& detail) {
  QMessageBox::critical(parent, QString::fromUtf8(kProductName), CloudFailureText(title, detail), QMessageBox::Ok);
}

}  // namespace trovix
