#include "config/widgets/MessageBoxes.h"

#include <QMessageBox>

#include "common/ProductInfo.h"

namespace trovix {

void ShowCriticalMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(trovix::kProductName), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace trovix
