// The maker's web pages the main window opens: the language of the program's
// links and the account's e-mail, escaped, in the addresses, and the About
// box with the site's link.
#include <QDesktopServices>
#include <QWidget>
#include <QtTest>

#include "modal_answerer.h"
#include "qtest_main.h"
#include "shell/widgets/PortalLinks.h"
#include "url_catcher.h"

using test_support::ModalAnswer;

class PortalLinksTest : public QObject {
  Q_OBJECT

 private slots:
  void WebPagesCarryLanguageAndEscapedEmail();
};

void PortalLinksTest::WebPagesCarryLanguageAndEscapedEmail() {
  trovix::ApplicationSettings settings;
  settings.language = QStringLiteral("de");
  settings.account.email = QStringLiteral("a+b c~d@example.org");
  QWidget window;
  trovix::PortalLinks links(settings, window);
  test_support::UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  links.OnGoToPersonalCabinet();
  links.OnAboutKorvane();
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QStringList urls;
  for (const QUrl& url : catcher.opened) urls << url.toString(QUrl::FullyEncoded);
  QCOMPARE(urls,
           (QStringList{QStringLiteral("https://my.korvane.invalid/login?lang=de&login=a%2Bb%20c~d%40example.org"),
                        QStringLiteral("https://my.korvane.invalid/site?lang=de")}));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Accept());
  links.OnInfo();
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("About..."));
  QCOMPARE(answerer.Seen()[0].text,
           QStringLiteral("<p align=\"center\">Korvane Server 3.12.0 Build 8172<br/><a "
                          "href=\"https://my.korvane.invalid/site?lang=de\">korvane.invalid</a></p>"));
}

TROVIX_QTEST_MAIN(PortalLinksTest)
#include "portal_links_test.moc"
