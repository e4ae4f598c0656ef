/*
 * Asks a modal Yes/No question as rich text, so callers must escape any plain text, such as a
 * device name, inserted into it.
 */
#include "devicetree/widgets/DeviceTreeHost.h"

#include <QMessageBox>

#include "common/ProductInfo.h"

namespace trovix {

bool AskYesNoQuestion(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(trovix::kProductName), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::RichText);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace trovix
