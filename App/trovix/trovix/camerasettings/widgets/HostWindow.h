// The window that parents a hidden widget's dialogs.
#pragma once

class QObject;
class QWidget;

namespace trovix {

// The parent of the page's message boxes and waiting dialog when the page is
// hidden: the nearest visible window up the parent chain above start's own
// window (a device search dialog or the main window that runs the settings
// dialog), else the outermost window above it, else null.
QWidget* FindHostWindow(QObject* start);
}  // namespace trovix
