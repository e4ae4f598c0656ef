/*
 * Blocks in a modal box until the user closes it; the cause is converted to rich text so that
 * markup characters in it show literally.
 */
#include "config/widgets/MessageBoxes.h"

#include <QMessageBox>
#include <QTextDocument>

#include "common/ProductInfo.h"

namespace trovix {

void ShowCriticalMessage(QWidget* parent, const QString& text, const QString& cause) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(trovix::kProductName), text, QMessageBox::Ok, parent);
  if (!cause.isEmpty()) box.setInformativeText(Qt::convertFromPlainText(cause, Qt::WhiteSpaceNormal));
  box.exec();
}

}  // namespace trovix
