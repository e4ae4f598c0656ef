// The desktop program's main window. The device tree, the server control and
// the menus are not built yet: this window shows the product and a note, and
// closing it ends the program.
#pragma once

#include <QMainWindow>

#include <memory>

#include "shell/CommandLineSettings.h"

class QTranslator;

class RosterWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Reads the configuration file for the settings it shows itself by.
  explicit RosterWindow(const CommandLineSettings& commandLine, QWidget* parent = nullptr,
                        Qt::WindowFlags flags = Qt::WindowFlags());
  ~RosterWindow() override;

  // Keeps both translators and becomes their parent.
  void SetTranslators(QTranslator* applicationTranslator, QTranslator* qtTranslator);
  // The first show: maximized or normal as the settings say, then minimized
  // and hidden when the settings ask for a hidden main window.
  void ShowInitially();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};
