// The archive validator's status line, question and folder chooser, and the
// group box whose check can be locked on.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>
#include <QtTest>

#include <filesystem>

#include "appsettings/widgets/ArchiveValidator.h"
#include "appsettings/widgets/StyledGroupBox.h"
#include "fake_disk.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "test_paths.h"

using test_support::ModalAnswer;

namespace {

using test_support::kGiB;

// The fields a dialog binds a validator to, over a disk of 100 GB whose free
// space the test sets.
struct Form {
  Form() : path(new QLineEdit(&parent)), browse(new QPushButton(&parent)), size(new QSpinBox(&parent)),
           label(new QLabel(&parent)) {
    size->setRange(1, 100000);
    disk.available = 10 * kGiB;
    validator = new trovix::ArchiveValidator(path, browse, size, label, &parent, disk.Query());
  }

  test_support::FakeDisk disk;
  QWidget parent;
  QLineEdit* path;
  QPushButton* browse;
  QSpinBox* size;
  QLabel* label;
  trovix::ArchiveValidator* validator;
};

}  // namespace

class ArchiveValidatorTest : public QObject {
  Q_OBJECT

 private slots:
  void StatusTexts_data();
  void StatusTexts();
  void TheLabelFollowsTheFields();
  void CheckAsksOnlyAboutInvalidSettings();
  void TheChooserPutsTheFolderIntoTheField();
  void ALockedGroupBoxLooksCheckedAndCannotBeToggled();

 private:
  test_support::TempDir dir_;
};

void ArchiveValidatorTest::StatusTexts_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("text");
  QTest::newRow("good") << 0 << "7 of 100 GB available";
  QTest::newRow("no parent") << 1 << "<p style=\"color:#FF0000\">Incorrect archive path</p>";
  QTest::newRow("no directory") << 2 << "<p style=\"color:#FF0000\">Incorrect archive path</p>";
  QTest::newRow("unreadable") << 3 << "<p style=\"color:#FF0000\">Unreadable archive folder</p>";
  QTest::newRow("unwritable") << 4 << "<p style=\"color:#FF0000\">Unwritable archive folder</p>";
  QTest::newRow("too small") << 5 << "<p style=\"color:#FF0000\">7 of 100 GB available</p>";
}

void ArchiveValidatorTest::StatusTexts() {
  QFETCH(int, status);
  QFETCH(QString, text);
  QCOMPARE(trovix::ArchiveStatusText(static_cast<trovix::ArchiveFolderStatus_t>(status), 100, 7), text);
}

void ArchiveValidatorTest::TheLabelFollowsTheFields() {
  Form form;
  QCOMPARE(form.label->text(), QStringLiteral("<p style=\"color:#FF0000\">Incorrect archive path</p>"));  // empty path
  form.size->setValue(5);
  form.path->setText(QString::fromStdString(dir_.Path()));
  QCOMPARE(form.label->text(), QStringLiteral("10 of 100 GB available"));
  QVERIFY(form.validator->Update());
  form.size->setValue(10);
  QCOMPARE(form.label->text(), QStringLiteral("<p style=\"color:#FF0000\">10 of 100 GB available</p>"));
  QVERIFY(!form.validator->Update());
  form.path->setText(QString::fromStdString(dir_.File("missing/folder")));
  QCOMPARE(form.label->text(), QStringLiteral("<p style=\"color:#FF0000\">Incorrect archive path</p>"));
}

void ArchiveValidatorTest::CheckAsksOnlyAboutInvalidSettings() {
  Form form;
  form.size->setValue(5);
  form.path->setText(QString::fromStdString(dir_.Path()));
  test_support::ModalAnswerer answerer;
  QVERIFY(form.validator->Check());
  QVERIFY(answerer.Seen().empty());

  form.size->setValue(50);
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  QVERIFY(!form.validator->Check());
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  QVERIFY(form.validator->Check());
  QCOMPARE(answerer.Seen().size(), 2u);
  const auto& box = answerer.Seen()[0];
  QCOMPARE(box.title, QStringLiteral("Korvane Server"));
  QCOMPARE(box.text, QStringLiteral("Your archive settings are incorrect. Using them may destabilize your system. Apply "
                             "them anyway?"));
  QCOMPARE(box.icon, QMessageBox::Warning);
  QCOMPARE(box.buttonTexts, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}).replaceInStrings(QStringLiteral("&"), QString()));
  QCOMPARE(box.defaultButtonText, QStringLiteral("No"));
}

void ArchiveValidatorTest::TheChooserPutsTheFolderIntoTheField() {
  std::filesystem::create_directory(dir_.File("chosen"));
  Form form;
  form.size->setValue(5);
  form.path->setText(QString::fromStdString(dir_.Path()));
  test_support::ModalAnswerer answerer;

  // Cancelled: the field stays, the line is refreshed all the same.
  form.disk.available = 20 * kGiB;
  answerer.Enqueue(ModalAnswer::Reject());
  QCOMPARE(form.validator->OnChangeArchivePath(), int(QDialog::Rejected));
  QCOMPARE(form.path->text(), QString::fromStdString(dir_.Path()));
  QCOMPARE(form.label->text(), QStringLiteral("20 of 100 GB available"));
  QCOMPARE(answerer.Seen()[0].fileDirectory, QString::fromStdString(dir_.Path()));
  QVERIFY(answerer.Seen()[0].directoriesOnly);

  answerer.Enqueue(ModalAnswer::ChooseFile(QString::fromStdString(dir_.File("chosen"))));
  form.browse->click();
  QCOMPARE(form.path->text(), QString::fromStdString(dir_.File("chosen")));
}

void ArchiveValidatorTest::ALockedGroupBoxLooksCheckedAndCannotBeToggled() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* box = new trovix::StyledGroupBox(&window);
  box->setCheckable(true);
  box->setChecked(false);
  auto* child = new QCheckBox(box);
  (new QVBoxLayout(box))->addWidget(child);
  layout->addWidget(box);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  QVERIFY(!trovix::IsAlwaysEnabled(box));
  QStyleOptionGroupBox option;
  box->initStyleOption(&option);
  QVERIFY(option.state & QStyle::State_Off);
  QVERIFY(option.state & QStyle::State_Enabled);

  box->setProperty("always_enabled", true);
  QVERIFY(trovix::IsAlwaysEnabled(box));
  box->initStyleOption(&option);
  QVERIFY(option.state & QStyle::State_On);
  QVERIFY(!(option.state & (QStyle::State_Off | QStyle::State_Enabled | QStyle::State_Sunken)));
  QVERIFY(!child->isEnabled());  // the children follow the real check

  // Neither a click on the check nor Space toggles it.
  QStyleOptionGroupBox hit;
  box->initStyleOption(&hit);
  const QRect check = box->style()->subControlRect(QStyle::CC_GroupBox, &hit, QStyle::SC_GroupBoxCheckBox, box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, check.center());
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  QVERIFY(!box->isChecked());

  box->setProperty("always_enabled", false);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, check.center());
  QVERIFY(box->isChecked());
  QVERIFY(child->isEnabled());
  box->setProperty("always_enabled", QStringLiteral("false"));  // converts to false
  QVERIFY(!trovix::IsAlwaysEnabled(box));
}

TROVIX_QTEST_MAIN(ArchiveValidatorTest)
#include "archive_validator_test.moc"
