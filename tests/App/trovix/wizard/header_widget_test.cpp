// The wizard page header: its rows of step pictures, offscreen.
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>
#include <QtTest>

#include <map>

#include "qtest_main.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"

using trovix::SetupWizardHeaderWidget;

namespace {

// Both sides of a comparison go through this one format, because QImage's equality test also fails
// on images whose formats differ.
QImage Image(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// The short name of the step-indicator picture a label shows: "step 1 w",
// "dots b", "~" for the animated separator.
QString PictureName(const QLabel* label) {
  // Tested before the pixels: a label that plays a movie holds no pixmap to compare.
  if (label->movie() != nullptr) return QStringLiteral("~");
  static const std::map<QString, QString> kNames = {
      {QStringLiteral("first_step_white_26x26px.png"), QStringLiteral("step 1 w")},
      {QStringLiteral("first_step_light_blue_26x26px.png"), QStringLiteral("step 1 b")},
      {QStringLiteral("second_step_white_26x26px.png"), QStringLiteral("step 2 w")},
      {QStringLiteral("second_step_light_blue_26x26px.png"), QStringLiteral("step 2 b")},
      {QStringLiteral("third_step_white_26x26px.png"), QStringLiteral("step 3 w")},
      {QStringLiteral("third_step_light_blue_26x26px.png"), QStringLiteral("step 3 b")},
      {QStringLiteral("finish_white_26x26px.png"), QStringLiteral("finish w")},
      {QStringLiteral("finish_light_blue_26x26px.png"), QStringLiteral("finish b")},
      {QStringLiteral("dots_white_18x2px.png"), QStringLiteral("dots w")},
      {QStringLiteral("dots_light_blue_18x2px.png"), QStringLiteral("dots b")}};
  // Qt::ReturnByValue selects the overload that returns a QPixmap rather than a pointer to one.
  const QImage shown = Image(label->pixmap(Qt::ReturnByValue));
  for (const auto& entry : kNames) {
    // A pixmap does not remember the file it came from, so each candidate is loaded from the
    // resources and compared by its pixels.
    if (Image(QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/") + entry.first)) == shown)
      return entry.second;
  }
  // An unknown picture turns into text, so the row comparison fails with a readable difference.
  return QStringLiteral("?");
}

// The header's outer layout holds a spacer, the title row, the step row when
// there is one, and a spacer.
QHBoxLayout* StepRow(const SetupWizardHeaderWidget& header) {
  // Three items mean spacer, title row and spacer, so there is no step row and the result is null.
  // With four, the step row is at index 2.
  auto* outer = qobject_cast<QVBoxLayout*>(header.layout());
  if (outer == nullptr || outer->count() != 4) return nullptr;
  return qobject_cast<QHBoxLayout*>(outer->itemAt(2)->layout());
}

// Lists the labels in layout order. An item without a widget, such as the closing spacer, fails
// the cast and is left out.
QString RowText(QHBoxLayout* row) {
  QStringList names;
  for (int i = 0; i < row->count(); ++i) {
    if (auto* label = qobject_cast<QLabel*>(row->itemAt(i)->widget())) names << PictureName(label);
  }
  return names.join(QStringLiteral(", "));
}

}  // namespace

// Each test builds its own header, calls Setup and inspects the resulting layout tree. Rows covers
// the step pictures for many counts and positions, TitleRow the icon and text above them, and
// SecondSetupIsIgnored that the first call wins.
class HeaderWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void Rows_data();
  void Rows();
  void TitleRow();
  void SecondSetupIsIgnored();
};

// A separator is white when the step to its left is before the current one: with current 2, the
// dots after step 1 are white and those after step 2 are blue. The last picture is the finish one
// whatever the count. With "between" set, the separator just after the current step is the
// animated one.
void HeaderWidgetTest::Rows_data() {
  QTest::addColumn<int>("steps");
  QTest::addColumn<int>("current");
  QTest::addColumn<bool>("between");
  QTest::addColumn<QString>("row");  // empty: no step indicator

  QTest::newRow("4, 1, off") << 4 << 1 << false << "step 1 w, dots b, step 2 b, dots b, step 3 b, dots b, finish b";
  QTest::newRow("4, 1, on") << 4 << 1 << true << "step 1 w, ~, step 2 b, dots b, step 3 b, dots b, finish b";
  QTest::newRow("4, 2, off") << 4 << 2 << false << "step 1 w, dots w, step 2 w, dots b, step 3 b, dots b, finish b";
  QTest::newRow("4, 3, off") << 4 << 3 << false << "step 1 w, dots w, step 2 w, dots w, step 3 w, dots b, finish b";
  QTest::newRow("4, 3, on") << 4 << 3 << true << "step 1 w, dots w, step 2 w, dots w, step 3 w, ~, finish b";
  QTest::newRow("4, 4, off") << 4 << 4 << false << "step 1 w, dots w, step 2 w, dots w, step 3 w, dots w, finish w";
  // The last step has no separator after it, so "between" changes nothing here.
  QTest::newRow("4, 4, on") << 4 << 4 << true << "step 1 w, dots w, step 2 w, dots w, step 3 w, dots w, finish w";
  QTest::newRow("3, 1, off") << 3 << 1 << false << "step 1 w, dots b, step 2 b, dots b, finish b";
  QTest::newRow("3, 2, off") << 3 << 2 << false << "step 1 w, dots w, step 2 w, dots b, finish b";
  QTest::newRow("3, 3, off") << 3 << 3 << false << "step 1 w, dots w, step 2 w, dots w, finish w";
  QTest::newRow("1, 1, off") << 1 << 1 << false << "finish w";
  QTest::newRow("1, 0, off") << 1 << 0 << false << "finish b";
  // No step is current, so no separator follows one and "between" shows no animation.
  QTest::newRow("current 0") << 4 << 0 << true << "step 1 b, dots b, step 2 b, dots b, step 3 b, dots b, finish b";
  QTest::newRow("0, 0, off") << 0 << 0 << false << "";
  QTest::newRow("five steps") << 5 << 1 << false << "";
  // The current step may equal the count, as in "3, 3, off", but not exceed it.
  QTest::newRow("current past the count") << 3 << 4 << false << "";
  // Taken as unsigned 16-bit values: -1 is 65535.
  QTest::newRow("negative current") << 4 << -1 << false << "";
  QTest::newRow("negative count") << -1 << 0 << false << "";
  // 65540 - 65536 = 4, so this row matches "4, 2, off".
  QTest::newRow("count 65540 is 4") << 65540 << 2 << false
                                    << "step 1 w, dots w, step 2 w, dots b, step 3 b, dots b, finish b";
}

void HeaderWidgetTest::Rows() {
  QFETCH(int, steps);
  QFETCH(int, current);
  QFETCH(bool, between);
  QFETCH(QString, row);

  SetupWizardHeaderWidget header;
  header.Setup({QStringLiteral("Title"), QPixmap(), steps, current, between});
  QCOMPARE(header.minimumHeight(), 120);
  QCOMPARE(header.maximumHeight(), 120);
  QCOMPARE(header.styleSheet(), QStringLiteral("background-image: url(:/customization/wizard/server_header.png);"));
  // A style sheet with a wrong url is no error in Qt, so the picture is also loaded directly to
  // prove that the resource exists.
  QVERIFY(!QPixmap(QStringLiteral(":/customization/wizard/server_header.png")).isNull());

  auto* outer = qobject_cast<QVBoxLayout*>(header.layout());
  QVERIFY(outer);
  QCOMPARE(outer->contentsMargins(), QMargins(40, 0, 40, 0));
  QCOMPARE(outer->spacing(), 9);
  QVERIFY(outer->itemAt(0)->spacerItem());
  QVERIFY(outer->itemAt(outer->count() - 1)->spacerItem());
  // Only the spacers and the title row remain, and the step checks below would have nothing to
  // look at.
  if (row.isEmpty()) {
    QCOMPARE(outer->count(), 3);
    return;
  }
  QHBoxLayout* stepRow = StepRow(header);
  QVERIFY(stepRow);
  QCOMPARE(stepRow->spacing(), 4);
  QCOMPARE(RowText(stepRow), row);
  // The closing spacer takes up the spare width, which keeps the pictures together at the left.
  QVERIFY(stepRow->itemAt(stepRow->count() - 1)->spacerItem());
  for (int i = 0; i < stepRow->count(); ++i) {
    auto* label = qobject_cast<QLabel*>(stepRow->itemAt(i)->widget());
    if (label == nullptr || label->movie() == nullptr) continue;
    QCOMPARE(label->movie()->fileName(), QStringLiteral(":/trovix/wizard/app_resources/wizard/dots_18x2px.gif"));
    QVERIFY(label->movie()->isValid());
    QCOMPARE(label->movie()->state(), QMovie::Running);
    // The header as parent means the movie is destroyed with it. SecondSetupIsIgnored also relies
    // on this to find movies through findChildren.
    QCOMPARE(label->movie()->parent(), &header);
  }
}

void HeaderWidgetTest::TitleRow() {
  // Any picture that loads would do as the icon; this one is already in the resources.
  const QPixmap icon(QStringLiteral(":/trovix/wizard/app_resources/wizard/dots_white_18x2px.png"));
  for (bool withIcon : {true, false}) {
    SetupWizardHeaderWidget header;
    header.Setup(
        {QStringLiteral("<html><head/><body><p>Cameras</p></body></html>"), withIcon ? icon : QPixmap(), 4, 2, false});
    auto* title = qobject_cast<QHBoxLayout*>(header.layout()->itemAt(1)->layout());
    QVERIFY(title);
    QCOMPARE(title->spacing(), 6);
    QCOMPARE(title->contentsMargins(), QMargins());
    // Icon, text and spacer, or just text and spacer: a null pixmap adds no empty label, so the
    // text moves to index 0.
    QCOMPARE(title->count(), withIcon ? 3 : 2);
    if (withIcon) {
      QCOMPARE(Image(qobject_cast<QLabel*>(title->itemAt(0)->widget())->pixmap(Qt::ReturnByValue)), Image(icon));
    }
    auto* text = qobject_cast<QLabel*>(title->itemAt(withIcon ? 1 : 0)->widget());
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("<html><head/><body><p>Cameras</p></body></html>"));
    QCOMPARE(text->styleSheet(),
             QStringLiteral("color: white;font-family: \"Arial\";font-size: 18px;font-weight: 600;"));
    QSpacerItem* spacer = title->itemAt(title->count() - 1)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  }
}

void HeaderWidgetTest::SecondSetupIsIgnored() {
  SetupWizardHeaderWidget header;
  header.Setup({QStringLiteral("First"), QPixmap(), 3, 2, false});
  // Differs from the first call in every field, so whichever of them leaked through would show in
  // the checks below.
  header.Setup({QStringLiteral("Second"),
                QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/dots_white_18x2px.png")), 4, 1, true});
  QCOMPARE(RowText(StepRow(header)), QStringLiteral("step 1 w, dots w, step 2 w, dots b, finish b"));
  const QList<QLabel*> labels = header.findChildren<QLabel*>();
  QStringList texts;
  for (QLabel* label : labels) {
    // The labels that carry pictures have no text and are skipped.
    if (!label->text().isEmpty()) texts << label->text();
  }
  QCOMPARE(texts, QStringList({QStringLiteral("First")}));
  // The second call asked for the animated separator, so a movie here would mean that it was
  // partly applied.
  QVERIFY(header.findChildren<QMovie*>().isEmpty());
}

TROVIX_QTEST_MAIN(HeaderWidgetTest)
#include "header_widget_test.moc"
