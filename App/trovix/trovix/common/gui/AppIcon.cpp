#include "common/gui/AppIcon.h"

#include <QString>
#include <QStringList>

#include "common/gui/LazyIcon.h"

namespace trovix {

QIcon GetAppIcon() {
  QStringList files;
  for (const char* size : {"", "48x48", "32x32", "16x16"}) {
    files << QStringLiteral("%1%2.png").arg(QStringLiteral(":/customization/icons/video-server"), QLatin1String(size));
  }
  // Read when the window system first asks for the window's icon.
  return LazyIcon(files);
}

}  // namespace trovix
