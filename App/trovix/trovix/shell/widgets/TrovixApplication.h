// The desktop program's QApplication. It owns the main window and deletes it
// before the application object goes.
#pragma once

#include <QApplication>

#include <memory>

#include "config/ConfigurationStore.h"
#include "shell/CommandLineSettings.h"

class QTranslator;

namespace trovix {

class RosterWindow;

class TrovixApplication : public QApplication {
 public:
  TrovixApplication(int& argc, char** argv);
  ~TrovixApplication() override;
  TrovixApplication(const TrovixApplication&) = delete;
  TrovixApplication& operator=(const TrovixApplication&) = delete;

  // Creates the main window over the configuration, and shows it; the
  // window takes the configuration and the translators. Sets the link colour
  // of the application palette.
  void Setup(const CommandLineSettings& commandLine, std::unique_ptr<ConfigurationStore> store,
             QTranslator* applicationTranslator, QTranslator* qtTranslator);

  // The main window, null before Setup.
  RosterWindow* MainWindow() const { return mainWindow_; }

 private:
  RosterWindow* mainWindow_ = nullptr;
};

// Called right after the main window exists; nothing on this platform.
void OnMainWindowCreated();

}  // namespace trovix
