/*
 * Inserts the product name after the translation lookup, so translated captions must keep the
 * "%1".
 */
#include "common/AutostartOptionText.h"

#include <QCoreApplication>

#include "common/ProductInfo.h"

namespace trovix {

QString MakeAutostartOptionText() {
  return QCoreApplication::translate("MainSettingsDialog", "Start %1 at system startup")
      .arg(QString::fromUtf8(kProductName));
}

}  // namespace trovix
