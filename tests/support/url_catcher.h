// Stands in for the desktop's browser: a test hands it to
// QDesktopServices::setUrlHandler for the schemes it watches, and what
// QDesktopServices::openUrl would have opened is recorded instead.
//
//   QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls_, "Open");
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace test_support {

class UrlCatcher final : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened << url; }
};

}  // namespace test_support
