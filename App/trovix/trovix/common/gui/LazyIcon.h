// Icons of image files that read their files when first painted or asked
// about, not when made. A QIcon made from files decodes every image at once;
// most of a window's icons (menus, context menus, the tray) are not drawn
// before the window shows, so the window shows sooner when they wait.
//
//   action->setIcon(trovix::LazyIcon(QStringLiteral(":/images/exit.png")));
//
// The icon answers as QIcon(fileName) (or a QIcon with addFile of each name)
// would: the same null state, available sizes, pixmaps and painting; the
// files are read on the first question about sizes or pixels. Copies share
// what was read. GUI thread only, like QIcon.
#pragma once

#include <QIcon>
#include <QStringList>

namespace trovix {

// As QIcon(fileName).
QIcon LazyIcon(const QString& fileName);
// As a QIcon given each file in turn with addFile(fileName).
QIcon LazyIcon(const QStringList& fileNames);

}  // namespace trovix
