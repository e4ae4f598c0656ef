/*
 * Shows a main window that holds only the product name and a notice that the device list and
 * server controls are not available. The constructor fills the settings from the configuration
 * file, and ShowInitially later chooses the window state from them, so nothing appears until it is
 * called. Closing the window ends the application's event loop.
 */
#include "shell/RosterWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QTranslator>
#include <QVBoxLayout>

#include <exception>

#include "config/ApplicationSettingsJson.h"
#include "common/AppIcon.h"
#include "common/AppPaths.h"
#include "common/ProductInfo.h"
#include "ulxlog/log.h"

class RosterWindow::Private {
 public:
  explicit Private(const CommandLineSettings& commandLine) : commandLine(commandLine) {}

  CommandLineSettings commandLine;
  ApplicationSettings settings;
  QTranslator* applicationTranslator = nullptr;
  QTranslator* qtTranslator = nullptr;
};

RosterWindow::RosterWindow(const CommandLineSettings& commandLine, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), d_(std::make_unique<Private>(commandLine)) {
  Json::Value document;
  LoadJsonFile(GetConfigPath(), document);
  try {
    ApplicationSettingsFromJson(document, d_->settings);
  } catch (const std::exception& e) {
    ULX_ERROR(trovix) << e.what();  // the start-up read the same file; the defaults stay
  }

  setObjectName(QStringLiteral("RosterWindow"));
  setWindowTitle(QString::fromUtf8(kProductName));
  setWindowIcon(GetAppIcon());
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  // The heading is rich text, so the name is escaped; a "<" or "&" in it would otherwise be read
  // as markup.
  auto* title = new QLabel(QStringLiteral("<h2>%1</h2>").arg(QString::fromUtf8(kProductName).toHtmlEscaped()), central);
  auto* note = new QLabel(QCoreApplication::translate("RosterWindow",
                                                      "The device list and the server controls are not available "
                                                      "in this version."),
                          central);
  note->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(note);
  layout->addStretch();
  setCentralWidget(central);
  adjustSize();
  // Needs the adjustSize above, which gives width() and height() the content's size. 400 by 600 is
  // the minimum: content of 520 by 200 opens at 520 by 600.
  setGeometry(400, 200, std::max(width(), 400), std::max(height(), 600));
}

RosterWindow::~RosterWindow() = default;

void RosterWindow::SetTranslators(QTranslator* applicationTranslator, QTranslator* qtTranslator) {
  d_->applicationTranslator = applicationTranslator;
  d_->qtTranslator = qtTranslator;
  // As children of the window the translators are deleted with it, so Private's raw pointers own
  // nothing.
  if (applicationTranslator) applicationTranslator->setParent(this);
  if (qtTranslator) qtTranslator->setParent(this);
}

void RosterWindow::ShowInitially() {
  if (d_->settings.isMaximized) {
    showMaximized();
  } else {
    show();
  }
  if (d_->settings.hideMainWindow) {
    showMinimized();
    hide();
  }
}

void RosterWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  QCoreApplication::quit();
}
