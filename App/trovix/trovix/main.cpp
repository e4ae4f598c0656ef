#include <QApplication>
#include <QLabel>

#include "platform/ulxlog/core.h"

int main(int argc, char* argv[]) {
  // Statements made while statics are destroyed must not reach dead loggers.
  ulxlog::LogForbiddenGuard log_guard;
  QApplication app(argc, argv);
  QLabel window(QObject::tr("Trovix"));
  window.setWindowTitle(QStringLiteral("Trovix"));
  window.resize(480, 320);
  window.show();
  return app.exec();
}
