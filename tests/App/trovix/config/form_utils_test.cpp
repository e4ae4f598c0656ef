// Name checks, unique names, local paths and form styles; message boxes are
// answered offscreen.
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

#include "common/AppPaths.h"
#include "config/widgets/FormUtils.h"
#include "modal_answerer.h"
#include "qtest_main.h"

namespace {

std::vector<trovix::ApplicationSettings::IpCamera> Cameras(std::initializer_list<const char*> names) {
  std::vector<trovix::ApplicationSettings::IpCamera> cameras;
  for (const char* name : names) {
    cameras.emplace_back();
    cameras.back().name = name;
  }
  return cameras;
}

}  // namespace

class FormUtilsTest : public QObject {
  Q_OBJECT

 private slots:
  void NameChecksAnswerWithoutAWidget();
  void NameChecksReportInMessageBoxes();
  void UniqueNames_data();
  void UniqueNames();
  void UniqueDvrNames();
  void LocalPaths_data();
  void LocalPaths();
  void MandatoryFields();
  void TreeCheckBoxStyleSheet();
};

void FormUtilsTest::NameChecksAnswerWithoutAWidget() {
  const auto cameras = Cameras({"Camera", "Gate"});
  QVERIFY(CheckCameraName(QStringLiteral("Camera"), cameras, 0));
  QVERIFY(!CheckCameraName(QStringLiteral("Camera"), cameras, -1));
  QVERIFY(!CheckCameraName(QStringLiteral("Camera"), cameras, 1));
  QVERIFY(CheckCameraName(QStringLiteral("camera"), cameras, -1));  // case-sensitive
  QVERIFY(!CheckCameraName(QStringLiteral(""), cameras, -1));
  QVERIFY(trovix::CheckWebcamName(QStringLiteral("Camera")));
  QVERIFY(!trovix::CheckWebcamName(QStringLiteral("")));

  std::vector<trovix::ApplicationSettings::Dvr> dvrs(1);
  dvrs[0].name = QStringLiteral("Hall");
  QVERIFY(!CheckDvrName(QStringLiteral("Hall"), dvrs, -1));
  QVERIFY(CheckDvrName(QStringLiteral("Hall"), dvrs, 0));
}

void FormUtilsTest::NameChecksReportInMessageBoxes() {
  QWidget parent;
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
  answerer.Enqueue(test_support::ModalAnswer::ByText(QStringLiteral("OK")));
  answerer.Enqueue(test_support::ModalAnswer::ByStandardButton(QMessageBox::Ok));
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));

  const auto cameras = Cameras({"<i>Lab</i> & Co"});
  QVERIFY(!CheckCameraName(QStringLiteral(""), cameras, -1, &parent));
  QVERIFY(!CheckCameraName(QStringLiteral("<i>Lab</i> & Co"), cameras, -1, &parent));
  QVERIFY(!trovix::CheckWebcamName(QStringLiteral(""), &parent));
  trovix::ShowMandatoryFieldsMessage(&parent);
  QVERIFY(CheckCameraName(QStringLiteral("Free"), cameras, -1, &parent));  // no box when it passes

  const auto& seen = answerer.Seen();
  QCOMPARE(int(seen.size()), 4);
  const QString texts[] = {
      QStringLiteral("There is no camera name. Please specify one."),
      QStringLiteral(
          "There is already a camera named <b>&lt;i&gt;Lab&lt;/i&gt; &amp; Co</b>. Choose a different name."),
      QStringLiteral("There is no camera name. Please specify one."),
      QStringLiteral("Fields highlighted with <span style=\"background-color: #ff8888;\">red</span> cannot be empty.")};
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(seen[i].className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen[i].title, QStringLiteral("Korvane Server"));
    QCOMPARE(seen[i].text, texts[i]);
    QCOMPARE(seen[i].icon, QMessageBox::Critical);
    QCOMPARE(seen[i].buttonTexts, QStringList{QStringLiteral("OK")});
    QVERIFY(seen[i].defaultButtonText.isEmpty());
    QVERIFY(seen[i].answered);
  }
}

void FormUtilsTest::UniqueNames_data() {
  QTest::addColumn<QStringList>("taken");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("unique");
  QTest::newRow("free") << QStringList{QStringLiteral("Gate")} << "Lobby"
                        << "Lobby";
  QTest::newRow("first number") << QStringList{QStringLiteral("Camera"), QStringLiteral("Camera 2")} << "Camera"
                                << "Camera 3";
  QTest::newRow("counts on") << QStringList{QStringLiteral("Lobby 7")} << "Lobby 7"
                             << "Lobby 8";
  QTest::newRow("skips taken") << QStringList{QStringLiteral("Camera 3"), QStringLiteral("Camera 4")} << "Camera 3"
                               << "Camera 5";
  QTest::newRow("last number only") << QStringList{QStringLiteral("Cam 1 2")} << "Cam 1 2"
                                    << "Cam 1 3";
  QTest::newRow("too large") << QStringList{QStringLiteral("Cam 99999999999")} << "Cam 99999999999"
                             << "Cam 99999999999 2";
  QTest::newRow("largest") << QStringList{QStringLiteral("Cam 4294967295")} << "Cam 4294967295"
                           << "Cam 4294967296";
  QTest::newRow("empty") << QStringList{} << ""
                         << " 2";
  QTest::newRow("empty taken") << QStringList{QStringLiteral(" 2")} << ""
                               << " 3";
}

void FormUtilsTest::UniqueNames() {
  QFETCH(QStringList, taken);
  QFETCH(QString, name);
  QFETCH(QString, unique);
  std::vector<trovix::ApplicationSettings::IpCamera> cameras(taken.size());
  for (int i = 0; i < taken.size(); ++i) cameras[i].name = taken[i].toStdString();
  QCOMPARE(MakeUniqueCameraName(name, cameras), unique);
}

void FormUtilsTest::UniqueDvrNames() {
  std::vector<trovix::ApplicationSettings::Dvr> dvrs(2);
  dvrs[0].name = QStringLiteral("NVR");
  dvrs[1].name = QStringLiteral("NVR 2");
  QCOMPARE(trovix::MakeUniqueDvrName(QStringLiteral("NVR"), dvrs), QStringLiteral("NVR 3"));
  QCOMPARE(trovix::MakeUniqueDvrName(QStringLiteral("DVR"), dvrs), QStringLiteral("DVR"));
}

void FormUtilsTest::LocalPaths_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("local");
  QTest::newRow("absolute") << "/var/lib/archive" << true;
  QTest::newRow("relative") << "archive" << true;
  QTest::newRow("drive letter") << "C:/archive" << true;
  QTest::newRow("network share") << "smb://server/share" << false;
  QTest::newRow("edge storage") << "rtsp://10.0.0.1:554/archive" << false;
  QTest::newRow("with blanks") << "/home/user/My Archive" << true;
}

void FormUtilsTest::LocalPaths() {
  QFETCH(QString, path);
  QFETCH(bool, local);
  QCOMPARE(trovix::IsLocalPath(path), local);
}

void FormUtilsTest::MandatoryFields() {
  QLineEdit edit;
  QCOMPARE(trovix::MarkMandatoryField(true, &edit), true);
  QCOMPARE(edit.styleSheet(), QStringLiteral("background-color: #ff8888;"));
  QCOMPARE(trovix::MarkMandatoryField(false, &edit), false);
  QVERIFY(edit.styleSheet().isEmpty());
  trovix::ApplicationSettings::Archive archive;
  QVERIFY(!trovix::IsDefaultArchive(archive));
  QVERIFY(trovix::IsDefaultArchive(trovix::MakeDefaultArchive()));
}

void FormUtilsTest::TreeCheckBoxStyleSheet() {
  const QString expected = QStringLiteral(
      "QCheckBox::indicator:checked  {    image: url(:/trovix/app_resources/arrow-down.png);}"
      "QCheckBox::indicator:unchecked {    image: url(:/trovix/app_resources/arrow-right.png);}"
      "QCheckBox::indicator:checked:hover {    image: url(:/trovix/app_resources/arrow-down-hover.png);}"
      "QCheckBox::indicator:unchecked:hover {    image: url(:/trovix/app_resources/arrow-right-hover.png);}");
  QCOMPARE(trovix::MakeTreeCheckBoxStyleSheet(), expected);
  QCOMPARE(trovix::GetResourcePrefix(), QStringLiteral(":/trovix/app_resources"));
}

TROVIX_QTEST_MAIN(FormUtilsTest)
#include "form_utils_test.moc"
