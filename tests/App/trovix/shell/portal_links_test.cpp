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

// Uses two ways to watch the pages being opened: the first test catches the addresses behind
// QDesktopServices, the second replaces the opener itself and so can also make it fail.
class PortalLinksTest : public QObject {
  Q_OBJECT

 private slots:
  void WebPagesCarryLanguageAndEscapedEmail();
  void AsRootOrWithoutABrowserTheAddressIsGiven_data();
  void AsRootOrWithoutABrowserTheAddressIsGiven();
};

void PortalLinksTest::WebPagesCarryLanguageAndEscapedEmail() {
  trovix::ApplicationSettings settings;
  settings.language = QStringLiteral("de");
  settings.account.email = QStringLiteral("a+b c~d@example.org");
  QWidget window;
  trovix::PortalLinks links(settings, window);
  // As root the links would give a message instead of opening a page, so the answer is fixed to
  // false and the test behaves alike for every user.
  links.SetRunsAsRoot([] { return false; });  // whoever runs the test
  test_support::UrlCatcher catcher;
  // QDesktopServices now calls the catcher's "Open" for each https address instead of starting a
  // browser. The handler is global to the process, so it is removed again while the catcher still
  // exists.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  links.OnGoToPersonalCabinet();
  links.OnAboutKorvane();
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QStringList urls;
  // Fully encoded, because the default text form of a QUrl may show some escapes decoded and hide
  // what is being checked. In the e-mail "+" becomes %2B, the space %20 and "@" %40, while "~"
  // needs no escape; a bare "+" could be read as a space in a query.
  for (const QUrl& url : catcher.opened) urls << url.toString(QUrl::FullyEncoded);
  QCOMPARE(urls,
           (QStringList{QStringLiteral("https://my.korvane.invalid/login?lang=de&login=a%2Bb%20c~d%40example.org"),
                        QStringLiteral("https://my.korvane.invalid/site?lang=de")}));
  test_support::ModalAnswerer answerer;
  // The answer is queued before the call, as the box is modal and OnInfo() would otherwise wait
  // for a user.
  answerer.Enqueue(ModalAnswer::Accept());
  links.OnInfo();
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("About..."));
  QCOMPARE(answerer.Seen()[0].text,
           QStringLiteral("<p align=\"center\">Korvane Server 3.12.0 Build 8172<br/><a "
                          "href=\"https://my.korvane.invalid/site?lang=de\">korvane.invalid</a></p>"));
}

// "Account..." and "About Korvane..." as root, where browsers do not run
// (the opener still reports success), or where no browser starts: no page
// opens in silence, a message says why and gives the address.
void PortalLinksTest::AsRootOrWithoutABrowserTheAddressIsGiven_data() {
  // "opens" is what the opener returns, "why" the expected message, empty if none is due, and
  // "tried" the addresses that reach the opener. In the root row the opener would report success,
  // yet nothing may reach it; in the "no browser" row both addresses are tried first and the
  // message follows the failure.
  QTest::addColumn<bool>("root");
  QTest::addColumn<bool>("opens");
  QTest::addColumn<QString>("why");
  QTest::addColumn<QStringList>("tried");
  const QString account = QStringLiteral("https://my.korvane.invalid/login?lang=en&login=owner%40example.org");
  const QString site = QStringLiteral("https://my.korvane.invalid/site?lang=en");
  QTest::newRow("root") << true << true
                        << QStringLiteral(
                               "This program runs as root, and web browsers do not run as root. Open "
                               "this address in a web browser:")
                        << QStringList();
  QTest::newRow("no browser") << false << false
                              << QStringLiteral(
                                     "No web browser could be started. Open this address in a web "
                                     "browser:")
                              << QStringList{account, site};
  QTest::newRow("a browser") << false << true << QString() << QStringList{account, site};
}

void PortalLinksTest::AsRootOrWithoutABrowserTheAddressIsGiven() {
  QFETCH(bool, root);
  QFETCH(bool, opens);
  QFETCH(QString, why);
  QFETCH(QStringList, tried);
  trovix::ApplicationSettings settings;
  settings.language = QStringLiteral("en");
  settings.account.email = QStringLiteral("owner@example.org");
  QWidget window;
  trovix::PortalLinks links(settings, window);
  QStringList opened;
  // Records the address and returns the row's result in place of starting a browser. It captures
  // local variables by reference, which works because both calls below are made while they exist.
  links.SetOpener([&](const QUrl& url) {
    opened << url.toString(QUrl::FullyEncoded);
    return opens;
  });
  links.SetRunsAsRoot([root] { return root; });
  test_support::ModalAnswerer answerer;
  // Answers every message box, so neither call blocks; rows that expect no box simply leave it
  // unused.
  answerer.SetDefaultAnswer(ModalAnswer::ByRole(QMessageBox::RejectRole));
  links.OnGoToPersonalCabinet();
  links.OnAboutKorvane();
  QCOMPARE(opened, tried);
  // Without a reason there must be no message at all: the pages were opened, and the address is
  // not shown on top of that.
  if (why.isEmpty()) {
    QCOMPARE(answerer.Seen().size(), 0u);
    return;
  }
  // One message for each call, in the order of the calls: the account page with the escaped
  // e-mail, then the site. The address stands in the informative text, apart from the reason.
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[0].text, why);
  QCOMPARE(answerer.Seen()[0].informativeText,
           QStringLiteral("https://my.korvane.invalid/login?lang=en&login=owner%40example.org"));
  QCOMPARE(answerer.Seen()[1].informativeText, QStringLiteral("https://my.korvane.invalid/site?lang=en"));
}

TROVIX_QTEST_MAIN(PortalLinksTest)
#include "portal_links_test.moc"
