#include "shell/widgets/TrovixApplication.h"

#include <QColor>
#include <QPalette>

#include "shell/widgets/RosterWindow.h"

namespace trovix {

TrovixApplication::TrovixApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TrovixApplication::~TrovixApplication() { delete mainWindow_; }

void TrovixApplication::Setup(const CommandLineSettings& commandLine, std::unique_ptr<ConfigurationStore> store,
                              QTranslator* applicationTranslator, QTranslator* qtTranslator) {
  // Set before the window exists, which then need not take it widget by
  // widget once shown.
  QPalette palette = QApplication::palette();
  const QColor link(0x4F, 0x81, 0xBC);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setBrush(group, QPalette::Link, QBrush(link));
    palette.setBrush(group, QPalette::LinkVisited, QBrush(link));
  }
  QApplication::setPalette(palette);

  // A second run of the desktop in one process (the tests') ends the first window.
  delete mainWindow_;
  mainWindow_ = new RosterWindow(commandLine, std::move(store));
  mainWindow_->SetTranslators(applicationTranslator, qtTranslator);
  OnMainWindowCreated();
  mainWindow_->ShowInitially();
}

void OnMainWindowCreated() {}

}  // namespace trovix
