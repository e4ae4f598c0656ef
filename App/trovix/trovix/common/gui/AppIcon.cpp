#include "common/gui/AppIcon.h"

#include <QSize>
#include <QString>

namespace trovix {

QIcon GetAppIcon() {
  QIcon icon;
  for (const char* size : {"", "48x48", "32x32", "16x16"}) {
    icon.addFile(QStringLiteral("%1%2.png").arg(QStringLiteral(":/customization/icons/video-server"), QLatin1String(size)),
                 QSize(), QIcon::Normal, QIcon::Off);
  }
  return icon;
}

}  // namespace trovix
