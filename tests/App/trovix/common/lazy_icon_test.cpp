// Icons that read their files when first needed answer as the icons read at
// once: the same null state, sizes, pixmaps and painting, for the program's
// own icons and for files that give no image.
#include <QBuffer>
#include <QDataStream>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <fstream>

#include "common/gui/AppIcon.h"
#include "common/gui/LazyIcon.h"
#include "qtest_main.h"
#include "test_paths.h"

namespace {

// Names as QIcon takes them.
QIcon EagerIcon(const QStringList& files) {
  QIcon icon;
  for (const QString& file : files) icon.addFile(file);
  return icon;
}

QImage Painted(const QIcon& icon, const QSize& canvas, QIcon::Mode mode) {
  QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  icon.paint(&painter, image.rect(), Qt::AlignCenter, mode, QIcon::Off);
  return image;
}

// What a caller can learn of an icon, asked in a fixed order so that the
// first question is the null state.
struct Answers {
  bool isNull = false;
  QList<QSize> normalSizes;
  QList<QSize> disabledSizes;
  QList<QImage> pixmaps;
  QList<QSize> actualSizes;
  QList<QImage> painted;
  QString name;
};

Answers Ask(const QIcon& icon) {
  Answers answers;
  answers.isNull = icon.isNull();
  answers.normalSizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
  answers.disabledSizes = icon.availableSizes(QIcon::Disabled, QIcon::On);
  for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
    for (const int side : {16, 24, 32, 48, 64, 100, 300}) {
      answers.pixmaps << icon.pixmap(QSize(side, side), mode, QIcon::Off).toImage();
      answers.actualSizes << icon.actualSize(QSize(side, side / 2 + 1), mode, QIcon::On);
    }
    answers.painted << Painted(icon, QSize(40, 24), mode);
  }
  answers.name = icon.name();
  return answers;
}

void CompareAnswers(const Answers& lazy, const Answers& eager) {
  QCOMPARE(lazy.isNull, eager.isNull);
  QCOMPARE(lazy.normalSizes, eager.normalSizes);
  QCOMPARE(lazy.disabledSizes, eager.disabledSizes);
  QCOMPARE(lazy.pixmaps, eager.pixmaps);
  QCOMPARE(lazy.actualSizes, eager.actualSizes);
  QCOMPARE(lazy.painted, eager.painted);
  QCOMPARE(lazy.name, eager.name);
}

QByteArray Streamed(const QIcon& icon) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << icon;
  return bytes;
}

}  // namespace

class LazyIconTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void AnswersAsTheIconReadAtOnce_data();
  void AnswersAsTheIconReadAtOnce();
  void TheAppIconIsItsFourImages();
  void CopiesShareTheReadIcon();
  void AStreamedIconReadsBackAsTheReadIcon();

 private:
  test_support::TempDir dir_;
};

void LazyIconTest::initTestCase() {
  std::ofstream(dir_.File("text.png")) << "not an image\n";
  std::ofstream(dir_.File("dot.svg")) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                         "<circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"red\"/></svg>\n";
}

void LazyIconTest::AnswersAsTheIconReadAtOnce_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<bool>("isNull");
  const QString app = QStringLiteral(":/customization/icons/video-server%1.png");
  QTest::newRow("app icon") << QStringList{app.arg(QString()), app.arg(QStringLiteral("48x48")),
                                           app.arg(QStringLiteral("32x32")), app.arg(QStringLiteral("16x16"))}
                            << false;
  QTest::newRow("action") << QStringList{QStringLiteral(":/trovix/app_resources/settings.png")} << false;
  QTest::newRow("personal cabinet") << QStringList{QStringLiteral(":/customization/go-to-personal-cabinet.png")}
                                    << false;
  QTest::newRow("status 16 px") << QStringList{QStringLiteral(":/customization/mobile-phone-bw.png")} << false;
  // Every frame is an image of the icon.
  QTest::newRow("animation") << QStringList{QStringLiteral(":/trovix/app_resources/animated_progress.gif")} << false;
  // QIcon counts a file name as an icon, whatever the file holds.
  QTest::newRow("missing resource") << QStringList{QStringLiteral(":/trovix/app_resources/no-such.png")} << false;
  QTest::newRow("missing file") << QStringList{QStringLiteral("/nonexistent/exit.png")} << false;
  QTest::newRow("not an image") << QStringList{QString::fromStdString(dir_.File("text.png"))} << false;
  QTest::newRow("no file name") << QStringList{QString()} << true;
  // Read at once by an engine of its own.
  QTest::newRow("vector image") << QStringList{QString::fromStdString(dir_.File("dot.svg"))} << false;
  QTest::newRow("missing, then found") << QStringList{QStringLiteral(":/no-such.png"),
                                                      QStringLiteral(":/trovix/app_resources/exit.png")}
                                       << false;
}

void LazyIconTest::AnswersAsTheIconReadAtOnce() {
  QFETCH(QStringList, files);
  QFETCH(bool, isNull);
  const Answers eager = Ask(EagerIcon(files));
  QCOMPARE(eager.isNull, isNull);
  CompareAnswers(Ask(trovix::LazyIcon(files)), eager);
  if (files.size() == 1) CompareAnswers(Ask(trovix::LazyIcon(files.first())), eager);

  // Asked for pixels first, the null state is the read icon's.
  const QIcon drawnFirst = trovix::LazyIcon(files);
  QCOMPARE(drawnFirst.pixmap(QSize(20, 20)).toImage(), EagerIcon(files).pixmap(QSize(20, 20)).toImage());
  QCOMPARE(drawnFirst.isNull(), isNull);
}

void LazyIconTest::TheAppIconIsItsFourImages() {
  const QIcon icon = trovix::GetAppIcon();
  QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(256, 256), QSize(48, 48), QSize(32, 32), QSize(16, 16)}));
  // Compared with the file read by an icon, as the icon reads it: a QImage
  // converted on its own takes other paths through Qt's pixel code.
  QCOMPARE(icon.pixmap(QSize(32, 32)).toImage(),
           QIcon(QStringLiteral(":/customization/icons/video-server32x32.png")).pixmap(QSize(32, 32)).toImage());
}

void LazyIconTest::CopiesShareTheReadIcon() {
  const QIcon first = trovix::LazyIcon(QStringLiteral(":/trovix/app_resources/exit.png"));
  QIcon copy = first;
  QCOMPARE(copy.cacheKey(), first.cacheKey());
  const QImage image = first.pixmap(QSize(24, 24)).toImage();
  QCOMPARE(copy.pixmap(QSize(24, 24)).toImage(), image);
  // A copy that changes parts from the original and keeps what it had.
  copy.addFile(QStringLiteral(":/trovix/app_resources/play.png"), QSize(), QIcon::Normal, QIcon::On);
  QVERIFY(copy.cacheKey() != first.cacheKey());
  QCOMPARE(copy.pixmap(QSize(24, 24), QIcon::Normal, QIcon::Off).toImage(), image);
  QCOMPARE(copy.pixmap(QSize(24, 24), QIcon::Normal, QIcon::On).toImage(),
           QIcon(QStringLiteral(":/trovix/app_resources/play.png")).pixmap(QSize(24, 24)).toImage());
  QCOMPARE(first.availableSizes(QIcon::Normal, QIcon::On), QList<QSize>());
}

void LazyIconTest::AStreamedIconReadsBackAsTheReadIcon() {
  const QStringList files{QStringLiteral(":/trovix/app_resources/play.png"),
                          QStringLiteral(":/customization/icons/video-server16x16.png")};
  const QIcon eager = EagerIcon(files);
  const QByteArray bytes = Streamed(trovix::LazyIcon(files));
  QCOMPARE(bytes, Streamed(eager));
  QDataStream in(bytes);
  QIcon read;
  in >> read;
  CompareAnswers(Ask(read), Ask(eager));
  QCOMPARE(Streamed(trovix::LazyIcon(QStringLiteral(":/no-such.png"))),
           Streamed(QIcon(QStringLiteral(":/no-such.png"))));
}

TROVIX_QTEST_MAIN(LazyIconTest)
#include "lazy_icon_test.moc"
