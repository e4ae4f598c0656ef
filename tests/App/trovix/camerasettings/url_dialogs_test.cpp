// The URL entry and substream dialogs, offscreen: synchronous editing of the
// stream URLs in both dialogs, typed URLs kept as typed, the masked password,
// the validator's red text, the link button, the
// substreams frame, and what OK and Cancel give back.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <vector>

#include "camerasettings/widgets/StringRequestDialog.h"
#include "camerasettings/widgets/SubstreamEditDialog.h"
#include "camerasettings/widgets/UrlValidator.h"
#include "modal_answerer.h"
#include "qtest_main.h"

using namespace trovix;

namespace {

using test_support::ModalAnswer;
using test_support::ModalAnswerer;

// Either multi-URL dialog, with its four fields in order.
struct UrlDialog {
  std::unique_ptr<QDialog> dialog;
  std::vector<QLineEdit*> fields;
  QPushButton* link = nullptr;
  QCheckBox* substreams = nullptr;

  static UrlDialog Make(const QString& kind) {
    UrlDialog d;
    if (kind == QStringLiteral("substream editor")) {
      auto* editor = new SubstreamEditDialog;
      d.dialog.reset(editor);
      for (const char* name : {"leHigh", "leMedium", "leLow", "lePreview"}) {
        d.fields.push_back(editor->findChild<QLineEdit*>(QLatin1String(name)));
      }
      d.link = editor->findChild<QPushButton*>(QStringLiteral("pbLink"));
      d.substreams = editor->findChild<QCheckBox*>(QStringLiteral("cbSubstreams"));
    } else {
      auto* request = new UrlRequestDialog(QStringLiteral("Streams"), QStringLiteral("High:"), QStringLiteral("1"),
                                           QStringLiteral("Medium:"), QStringLiteral("2"), QStringLiteral("Low:"),
                                           QStringLiteral("3"), QStringLiteral("Preview:"), QStringLiteral("4"));
      d.dialog.reset(request);
      const QList<QLineEdit*> edits = request->findChildren<QLineEdit*>();
      d.fields.assign(edits.begin(), edits.end());
      QStringList texts;
      for (QLineEdit* field : d.fields) texts << field->text();
      if (texts != QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}))
        qFatal("the request dialog's fields are not in item order");
      d.link = request->findChild<QPushButton*>();
      d.substreams = request->findChild<QCheckBox*>();
    }
    return d;
  }

  void Set(const QStringList& texts) {
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->setText(texts.value(static_cast<int>(i)));
  }
  QStringList Texts() const {
    QStringList texts;
    for (const QLineEdit* field : fields) texts << field->text();
    return texts;
  }
};

// What a user's edit of a whole field looks like to the dialog.
void Edit(QLineEdit* field, const QString& text) {
  field->setText(text);
  emit field->textEdited(text);
}

bool IsRed(const QPalette& palette) {
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (palette.brush(group, QPalette::Text) != QBrush(Qt::red, Qt::SolidPattern)) return false;
  }
  return true;
}

QImage IconImage(const QIcon& icon) { return icon.pixmap(24, 24).toImage(); }

const QStringList kDialogs = {QStringLiteral("substream editor"), QStringLiteral("request dialog")};

}  // namespace

class UrlDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void SynchronousEditing_data();
  void SynchronousEditing();
  void TypedUrlsStayAsTyped_data();
  void TypedUrlsStayAsTyped();
  void TheSubstreamEditorSavesTheTypedUrl();
  void TheSubstreamEditorMasksThePassword();
  void TheLinkButtonSwitchesAndAligns_data();
  void TheLinkButtonSwitchesAndAligns();
  void InvalidUrlsAreRedNeverBlocked();
  void ASingleRequestHasNoSubstreams();
  void TheFrameGrowsTheDialogDownwards_data();
  void TheFrameGrowsTheDialogDownwards();
  void TheSubstreamEditorGivesBackTrimmedUrlsOnlyOnOk();
  void TheRequestDialogGivesBackTrimmedTextsOnlyOnOk();
};

void UrlDialogsTest::SynchronousEditing_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("linked");
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<int>("field");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("after");

  const QStringList four = {QStringLiteral("rtsp://a:b@10.0.0.1:554/high"),
                            QStringLiteral("rtsp://a:b@10.0.0.1:554/medium?x=1#f"),
                            QStringLiteral("http://10.0.0.1/low.jpg"), QStringLiteral("rtsp://10.0.0.1/preview")};
  for (const QString& kind : kDialogs) {
    const QByteArray k = kind.toUtf8() + ": ";
    QTest::newRow(QByteArray(k + "the main URL moves the others").constData())
        << kind << true << four << 0 << "rtsp://admin:secret@10.0.0.9:8554/main"
        << QStringList{QStringLiteral("rtsp://admin:secret@10.0.0.9:8554/main"),
                       QStringLiteral("rtsp://admin:secret@10.0.0.9:8554/medium?x=1#f"),
                       QStringLiteral("http://admin:secret@10.0.0.9:8554/low.jpg"),
                       QStringLiteral("rtsp://admin:secret@10.0.0.9:8554/preview")};
    QTest::newRow(QByteArray(k + "a substream moves the others, without a port").constData())
        << kind << true << four << 2 << "http://u@cam.local/low"
        << QStringList{QStringLiteral("rtsp://u@cam.local/high"), QStringLiteral("rtsp://u@cam.local/medium?x=1#f"),
                       QStringLiteral("http://u@cam.local/low"), QStringLiteral("rtsp://u@cam.local/preview")};
    QTest::newRow(QByteArray(k + "empty and invalid fields stay").constData())
        << kind << true
        << QStringList{QStringLiteral("rtsp://10.0.0.1/high"), QStringLiteral(""), QStringLiteral("http://[bad/low"),
                       QStringLiteral("rtsp://10.0.0.1:554/p")}
        << 0 << "rtsp://10.0.0.2/high"
        << QStringList{QStringLiteral("rtsp://10.0.0.2/high"), QStringLiteral(""), QStringLiteral("http://[bad/low"),
                       QStringLiteral("rtsp://10.0.0.2/p")};
    QTest::newRow(QByteArray(k + "an invalid URL moves nothing").constData())
        << kind << true << four << 1 << "rtsp://[::1/medium"
        << QStringList{four[0], QStringLiteral("rtsp://[::1/medium"), four[2], four[3]};
    QTest::newRow(QByteArray(k + "independent editing moves nothing").constData())
        << kind << false << four << 0 << "rtsp://10.0.0.9/main"
        << QStringList{QStringLiteral("rtsp://10.0.0.9/main"), four[1], four[2], four[3]};
    QTest::newRow(QByteArray(k + "a login with reserved characters").constData())
        << kind << true
        << QStringList{QStringLiteral(""), QStringLiteral("rtsp://x:y@old:1/sub"), QStringLiteral(""),
                       QStringLiteral("")}
        << 0 << "rtsp://admin:p%40ss%3Aw%25rd@10.0.0.5:554/main"
        << QStringList{QStringLiteral("rtsp://admin:p%40ss%3Aw%25rd@10.0.0.5:554/main"),
                       QStringLiteral("rtsp://admin:p%40ss%3Aw%25rd@10.0.0.5:554/sub"), QStringLiteral(""),
                       QStringLiteral("")};
  }
}

void UrlDialogsTest::SynchronousEditing() {
  QFETCH(QString, kind);
  QFETCH(bool, linked);
  QFETCH(QStringList, before);
  QFETCH(int, field);
  QFETCH(QString, typed);
  QFETCH(QStringList, after);
  UrlDialog d = UrlDialog::Make(kind);
  d.Set(before);
  if (!linked) d.link->click();

  Edit(d.fields[static_cast<std::size_t>(field)], typed);
  QCOMPARE(d.Texts(), after);
  if (field == 0 && linked && !after[1].isEmpty()) QCOMPARE(QUrl(after[1]).password(), QUrl(typed).password());
}

// A URL typed key by key into an empty field stays as typed; once it is
// whole, the other URLs take its authority.
void UrlDialogsTest::TypedUrlsStayAsTyped_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("main");
  QTest::addColumn<int>("field");
  QTest::addColumn<QString>("mainAfter");
  for (const QString& kind : kDialogs) {
    const QByteArray k = kind.toUtf8() + ": ";
    QTest::newRow(QByteArray(k + "the empty main field").constData()) << kind << "" << 0 << "rtsp://127.0.0.1:8554/cam";
    QTest::newRow(QByteArray(k + "a substream while the main field is empty").constData()) << kind << "" << 1 << "";
    QTest::newRow(QByteArray(k + "a substream of a main URL with a login").constData())
        << kind << "rtsp://admin:pw@10.0.0.1:554/high" << 2 << "rtsp://127.0.0.1:8554/high";
    QTest::newRow(QByteArray(k + "a substream of a main URL without authority").constData())
        << kind << "file:///x" << 3 << "file://127.0.0.1:8554/x";
  }
}

void UrlDialogsTest::TypedUrlsStayAsTyped() {
  QFETCH(QString, kind);
  QFETCH(QString, main);
  QFETCH(int, field);
  QFETCH(QString, mainAfter);
  UrlDialog d = UrlDialog::Make(kind);
  d.Set({main, QStringLiteral(""), QStringLiteral(""), QStringLiteral("")});
  QLineEdit* edit = d.fields[static_cast<std::size_t>(field)];
  QTest::keyClick(edit, 'r');
  QCOMPARE(edit->text(), QStringLiteral("r"));
  QCOMPARE(edit->cursorPosition(), 1);
  QCOMPARE(d.fields[0]->text(), field == 0 ? QStringLiteral("r") : main);  // one character moves nothing
  QTest::keyClicks(edit, QStringLiteral("tsp://127.0.0.1:8554/cam"));
  QCOMPARE(edit->text(), QStringLiteral("rtsp://127.0.0.1:8554/cam"));
  QCOMPARE(d.fields[0]->text(), mainAfter);
}

// What a user types into the editor's empty main field is what OK gives back.
void UrlDialogsTest::TheSubstreamEditorSavesTheTypedUrl() {
  ModalAnswerer answerer;
  SubstreamEditDialog dialog;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* shown) {
    QTest::keyClicks(shown->findChild<QLineEdit*>(QStringLiteral("leHigh")),
                     QStringLiteral("rtsp://127.0.0.1:8554/cam"));
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  trovix::Settings::StreamUrls urls;
  bool shownFlag = false;
  bool linked = true;
  QVERIFY(dialog.ExecRequest(&urls, &shownFlag, &linked));
  QCOMPARE(urls.urlHigh, QStringLiteral("rtsp://127.0.0.1:8554/cam"));
  QCOMPARE(urls.urlMedium, QString());
}

// The editor never shows the password; a mask left alone keeps it, also where
// synchronous editing copied it, and a password typed in its place is taken.
void UrlDialogsTest::TheSubstreamEditorMasksThePassword() {
  ModalAnswerer answerer;
  SubstreamEditDialog dialog;
  trovix::Settings::StreamUrls urls;
  urls.urlHigh = QStringLiteral("rtsp://admin:p%40ss@127.0.0.1:8554/high");
  urls.urlMedium = QStringLiteral("rtsp://127.0.0.1:8554/medium");
  urls.urlLow = QStringLiteral("rtsp://viewer:low@127.0.0.1/low");
  urls.urlPreview = QStringLiteral("");
  QStringList shown;
  answerer.Enqueue(ModalAnswer::Call([&shown](QDialog* d) {
    for (QLineEdit* field : d->findChildren<QLineEdit*>()) shown << field->text();
    // The host moves every URL, the masked login with it.
    QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("leHigh")), Qt::Key_End);
    QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("leHigh")), QStringLiteral("2"));
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  bool substreams = true;
  bool linked = false;
  QVERIFY(dialog.ExecRequest(&urls, &substreams, &linked));
  QCOMPARE(shown, QStringList({QStringLiteral("rtsp://admin:****@127.0.0.1:8554/high"),
                               QStringLiteral("rtsp://127.0.0.1:8554/medium"),
                               QStringLiteral("rtsp://viewer:***@127.0.0.1/low"), QStringLiteral("")}));
  QCOMPARE(urls.urlHigh, QStringLiteral("rtsp://admin:p%40ss@127.0.0.1:8554/high2"));
  QCOMPARE(urls.urlMedium, QStringLiteral("rtsp://127.0.0.1:8554/medium"));
  QCOMPARE(urls.urlLow, QStringLiteral("rtsp://viewer:low@127.0.0.1/low"));

  linked = true;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* d) {
    auto* high = d->findChild<QLineEdit*>(QStringLiteral("leHigh"));
    high->clear();
    QTest::keyClicks(high, QStringLiteral("rtsp://admin:****@127.0.0.2:8554/high"));
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  QVERIFY(dialog.ExecRequest(&urls, &substreams, &linked));
  QCOMPARE(urls.urlHigh, QStringLiteral("rtsp://admin:p%40ss@127.0.0.2:8554/high"));
  QCOMPARE(urls.urlMedium, QStringLiteral("rtsp://admin:p%40ss@127.0.0.2:8554/medium"));

  answerer.Enqueue(ModalAnswer::Call([](QDialog* d) {
    auto* high = d->findChild<QLineEdit*>(QStringLiteral("leHigh"));
    high->clear();
    QTest::keyClicks(high, QStringLiteral("rtsp://admin:n3w@127.0.0.2:8554/high"));
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  QVERIFY(dialog.ExecRequest(&urls, &substreams, &linked));
  QCOMPARE(urls.urlHigh, QStringLiteral("rtsp://admin:n3w@127.0.0.2:8554/high"));
  QCOMPARE(urls.urlMedium, QStringLiteral("rtsp://admin:n3w@127.0.0.2:8554/medium"));
}

void UrlDialogsTest::TheLinkButtonSwitchesAndAligns_data() {
  QTest::addColumn<QString>("kind");
  for (const QString& kind : kDialogs) QTest::newRow(kind.toUtf8().constData()) << kind;
}

void UrlDialogsTest::TheLinkButtonSwitchesAndAligns() {
  QFETCH(QString, kind);
  const bool editor = kind == QStringLiteral("substream editor");
  UrlDialog d = UrlDialog::Make(kind);
  const QImage linkedIcon = IconImage(d.link->icon());
  d.Set({QStringLiteral("rtsp://10.0.0.1/high"), QStringLiteral("rtsp://10.0.0.1/medium"), QStringLiteral(""),
         QStringLiteral("")});
  if (editor) QCOMPARE(d.link->toolTip(), QStringLiteral("Synchronous stream URL editing"));

  d.link->click();
  QVERIFY(IconImage(d.link->icon()) != linkedIcon);
  if (editor) QCOMPARE(d.link->toolTip(), QStringLiteral("Independent stream URL editing"));
  Edit(d.fields[0], QStringLiteral("rtsp://10.0.0.7/high"));
  QCOMPARE(d.Texts(), QStringList({QStringLiteral("rtsp://10.0.0.7/high"), QStringLiteral("rtsp://10.0.0.1/medium"),
                                   QStringLiteral(""), QStringLiteral("")}));
  Edit(d.fields[1], QStringLiteral("rtsp://u@10.0.0.8/medium"));

  // Back to synchronous: the others follow the main URL at once.
  d.link->click();
  QCOMPARE(IconImage(d.link->icon()), linkedIcon);
  if (editor) QCOMPARE(d.link->toolTip(), QStringLiteral("Synchronous stream URL editing"));
  QCOMPARE(d.Texts(), QStringList({QStringLiteral("rtsp://10.0.0.7/high"), QStringLiteral("rtsp://10.0.0.7/medium"),
                                   QStringLiteral(""), QStringLiteral("")}));

  // Switching to independent editing moves nothing.
  Edit(d.fields[1], QStringLiteral("rtsp://10.0.0.8/medium"));
  d.link->click();
  QCOMPARE(d.Texts(), QStringList({QStringLiteral("rtsp://10.0.0.8/high"), QStringLiteral("rtsp://10.0.0.8/medium"),
                                   QStringLiteral(""), QStringLiteral("")}));
}

void UrlDialogsTest::InvalidUrlsAreRedNeverBlocked() {
  QLineEdit edit;
  const QPalette normal = edit.palette();
  auto* validator = new UrlValidator(&edit);
  edit.setValidator(validator);

  const std::pair<QString, QValidator::State> states[] = {
      {QStringLiteral(""), QValidator::Intermediate},
      {QStringLiteral("rtsp://10.0.0.1:554/x"), QValidator::Acceptable},
      {QStringLiteral("http://[bad"), QValidator::Intermediate},
      {QStringLiteral("rtsp://cam:port/x"), QValidator::Intermediate}};
  for (auto [text, state] : states) {
    int position = 0;
    QCOMPARE(validator->validate(text, position), state);
  }

  edit.setText(QStringLiteral("rtsp://cam:port/x"));
  QVERIFY(IsRed(edit.palette()));
  QTest::keyClicks(&edit, QStringLiteral("s"));  // typing goes on
  QCOMPARE(edit.text(), QStringLiteral("rtsp://cam:port/xs"));
  edit.setText(QStringLiteral("rtsp://cam:554/x"));
  QCOMPARE(edit.palette(), normal);
  edit.setText(QStringLiteral("http://[bad"));
  QVERIFY(IsRed(edit.palette()));
  edit.clear();  // an empty field is not checked
  QVERIFY(IsRed(edit.palette()));

  // The request dialog's fields colour themselves too.
  UrlRequestDialog dialog(QStringLiteral("Korvane Server"), QStringLiteral("URL:"), QStringLiteral("http://[bad"));
  auto* field = dialog.findChild<QLineEdit*>();
  QVERIFY(field->validator() != nullptr);
  QCOMPARE(field->validator()->parent(), field);
  QVERIFY(IsRed(field->palette()));
  field->setText(QStringLiteral("http://10.0.0.1/"));
  QVERIFY(!IsRed(field->palette()));
}

void UrlDialogsTest::ASingleRequestHasNoSubstreams() {
  UrlRequestDialog dialog(QStringLiteral("Korvane Server"), QStringLiteral("URL:"),
                          QStringLiteral("rtsp://10.0.0.1/x"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvane Server"));
  QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
  QCOMPARE(dialog.maximumHeight(), 0);
  QCOMPARE(dialog.width(), 600);
  QVERIFY(dialog.findChild<QCheckBox*>() == nullptr);
  QCOMPARE(dialog.findChildren<QLineEdit*>().size(), 1);
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    QVERIFY(qobject_cast<QDialogButtonBox*>(button->parent()) != nullptr);
  }
  dialog.UpdateSubstreamsFrame(true);
  auto* field = dialog.findChild<QLineEdit*>();
  Edit(field, QStringLiteral("rtsp://10.0.0.2/y"));
  QCOMPARE(field->text(), QStringLiteral("rtsp://10.0.0.2/y"));
  field->clear();
  QTest::keyClick(field, 'r');
  QCOMPARE(field->text(), QStringLiteral("r"));

  // Accepted, with flags that have nothing to set: only the text comes back.
  ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::Call([](QDialog* shown) {
    auto* edit = shown->findChild<QLineEdit*>();
    edit->setText(QStringLiteral("  rtsp://10.0.0.3/z \t"));
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  QStringList values{QStringLiteral("old")};
  bool shown = true;
  bool linked = false;
  QVERIFY(dialog.ExecRequest(&values, &shown, &linked));
  QCOMPARE(values, QStringList({QStringLiteral("rtsp://10.0.0.3/z")}));
  QVERIFY(shown);
  QVERIFY(!linked);
  QCOMPARE(dialog.Values(), QStringList({QStringLiteral("  rtsp://10.0.0.3/z \t")}));
}

void UrlDialogsTest::TheFrameGrowsTheDialogDownwards_data() {
  QTest::addColumn<QString>("kind");
  for (const QString& kind : kDialogs) QTest::newRow(kind.toUtf8().constData()) << kind;
}

void UrlDialogsTest::TheFrameGrowsTheDialogDownwards() {
  QFETCH(QString, kind);
  UrlDialog d = UrlDialog::Make(kind);
  auto* frame = d.fields[1]->parentWidget();
  QVERIFY(frame->isHidden());
  QCOMPARE(d.dialog->width(), 600);
  QCOMPARE(d.dialog->maximumHeight(), 0);

  d.dialog->move(120, 90);
  d.dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(d.dialog.get()));
  d.dialog->resize(700, d.dialog->height());
  const QPoint position = d.dialog->pos();
  const int closedHeight = d.dialog->height();

  d.substreams->setChecked(true);
  QVERIFY(!frame->isHidden());
  QVERIFY(!d.link->isHidden());
  QCOMPARE(d.dialog->width(), 700);
  QCOMPARE(d.dialog->pos(), position);
  QVERIFY2(d.dialog->height() > closedHeight + 3 * d.fields[1]->sizeHint().height(),
           qPrintable(QString::number(d.dialog->height())));

  d.substreams->setChecked(false);
  QVERIFY(frame->isHidden());
  QVERIFY(d.link->isHidden());
  QCOMPARE(d.dialog->width(), 700);
  QCOMPARE(d.dialog->pos(), position);
  QCOMPARE(d.dialog->height(), closedHeight);
}

void UrlDialogsTest::TheSubstreamEditorGivesBackTrimmedUrlsOnlyOnOk() {
  ModalAnswerer answerer;
  SubstreamEditDialog dialog;
  // Not on screen yet: the frame follows the box and the size waits.
  const QSize size = dialog.size();
  dialog.findChild<QCheckBox*>(QStringLiteral("cbSubstreams"))->setChecked(true);
  QVERIFY(!dialog.findChild<QFrame*>(QStringLiteral("subframe"))->isHidden());
  QCOMPARE(dialog.size(), size);
  dialog.findChild<QCheckBox*>(QStringLiteral("cbSubstreams"))->setChecked(false);

  trovix::Settings::StreamUrls urls;
  urls.urlHigh = QStringLiteral("rtsp://10.0.0.1/high");
  urls.urlMedium = QStringLiteral("rtsp://10.0.0.1/medium");
  urls.urlLow = QStringLiteral("");
  urls.urlPreview = QStringLiteral("rtsp://10.0.0.1/preview");
  const trovix::Settings::StreamUrls original = urls;

  // Cancel after edits and flag changes writes nothing.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* shown) {
    QVERIFY(shown->findChild<QCheckBox*>(QStringLiteral("cbSubstreams"))->isChecked());
    QCOMPARE(shown->findChild<QLineEdit*>(QStringLiteral("lePreview"))->text(),
             QStringLiteral("rtsp://10.0.0.1/preview"));
    Edit(shown->findChild<QLineEdit*>(QStringLiteral("leHigh")), QStringLiteral("rtsp://10.0.0.2/high"));
    shown->findChild<QCheckBox*>(QStringLiteral("cbSubstreams"))->setChecked(false);
    shown->findChild<QPushButton*>(QStringLiteral("pbLink"))->click();
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  }));
  bool shownFlag = true;
  bool linked = true;
  QVERIFY(!dialog.ExecRequest(&urls, &shownFlag, &linked));
  QCOMPARE(urls.urlHigh, original.urlHigh);
  QCOMPARE(urls.urlMedium, original.urlMedium);
  QCOMPARE(urls.urlPreview, original.urlPreview);
  QVERIFY(shownFlag);
  QVERIFY(linked);

  // OK gives back the four texts trimmed and both flags.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* shown) {
    QVERIFY(!shown->findChild<QCheckBox*>(QStringLiteral("cbSubstreams"))->isChecked());
    QCOMPARE(shown->findChild<QPushButton*>(QStringLiteral("pbLink"))->toolTip(),
             QStringLiteral("Independent stream URL editing"));
    shown->findChild<QLineEdit*>(QStringLiteral("leHigh"))->setText(QStringLiteral("rtsp://10.0.0.3/high"));
    shown->findChild<QPushButton*>(QStringLiteral("pbLink"))->click();
    shown->findChild<QLineEdit*>(QStringLiteral("leHigh"))->setText(QStringLiteral(" rtsp://10.0.0.3/high "));
    shown->findChild<QLineEdit*>(QStringLiteral("leLow"))->setText(QStringLiteral("\thttp://10.0.0.3/low.jpg"));
    shown->findChild<QCheckBox*>(QStringLiteral("cbSubstreams"))->setChecked(true);
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  shownFlag = false;
  linked = false;
  QVERIFY(dialog.ExecRequest(&urls, &shownFlag, &linked));
  QCOMPARE(urls.urlHigh, QStringLiteral("rtsp://10.0.0.3/high"));
  // The link click aligned the medium URL with the main one.
  QCOMPARE(urls.urlMedium, QStringLiteral("rtsp://10.0.0.3/medium"));
  QCOMPARE(urls.urlLow, QStringLiteral("http://10.0.0.3/low.jpg"));
  QCOMPARE(urls.urlPreview, QStringLiteral("rtsp://10.0.0.3/preview"));
  QVERIFY(shownFlag);
  QVERIFY(linked);

  // Without a record to edit nothing is shown (the answerer would see it).
  QVERIFY(!dialog.ExecRequest(nullptr, &shownFlag, &linked));
  QCOMPARE(answerer.Seen().size(), 2u);
}

void UrlDialogsTest::TheRequestDialogGivesBackTrimmedTextsOnlyOnOk() {
  ModalAnswerer answerer;
  UrlRequestDialog dialog(QStringLiteral("Streams"), QStringLiteral("High:"), QStringLiteral("rtsp://10.0.0.1/high"),
                          QStringLiteral("Medium:"), QStringLiteral(""), QStringLiteral("Low:"),
                          QStringLiteral("rtsp://10.0.0.1/low"));
  QCOMPARE(dialog.Values(), QStringList({QStringLiteral("rtsp://10.0.0.1/high"), QStringLiteral(""),
                                         QStringLiteral("rtsp://10.0.0.1/low")}));

  answerer.Enqueue(ModalAnswer::Call([](QDialog* shown) {
    QVERIFY(shown->findChild<QCheckBox*>()->isChecked());
    shown->findChildren<QLineEdit*>()[1]->setText(QStringLiteral("x"));
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  }));
  QStringList values{QStringLiteral("kept")};
  bool shownFlag = true;
  bool linked = false;
  QVERIFY(!dialog.ExecRequest(&values, &shownFlag, &linked));
  QCOMPARE(values, QStringList({QStringLiteral("kept")}));
  QVERIFY(shownFlag);
  QVERIFY(!linked);

  answerer.Enqueue(ModalAnswer::Call([](QDialog* shown) {
    QVERIFY(shown->findChild<QCheckBox*>()->isChecked());
    shown->findChildren<QLineEdit*>()[1]->setText(QStringLiteral(" rtsp://10.0.0.1/medium  "));
    shown->findChild<QCheckBox*>()->setChecked(false);
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  QVERIFY(dialog.ExecRequest(&values, &shownFlag, &linked));
  QCOMPARE(values, QStringList({QStringLiteral("rtsp://10.0.0.1/high"), QStringLiteral("rtsp://10.0.0.1/medium"),
                                QStringLiteral("rtsp://10.0.0.1/low")}));
  QVERIFY(!shownFlag);
  QVERIFY(!linked);

  // Without a list the dialog still runs, and the flags stay.
  answerer.Enqueue(ModalAnswer::Call([](QDialog* shown) {
    shown->findChild<QCheckBox*>()->setChecked(true);
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }));
  QVERIFY(dialog.ExecRequest(nullptr, &shownFlag, &linked));
  QVERIFY(!shownFlag);
  QCOMPARE(answerer.Seen().size(), 3u);
}

TROVIX_QTEST_MAIN(UrlDialogsTest)
#include "url_dialogs_test.moc"
