/*
 * Checks device names against the configured records, builds free names and marks form fields that
 * must be filled in. The camera and DVR functions forward to two shared templates, and the
 * unique-name search calls the name check without a parent, so trying candidates opens no message
 * box. Nothing is kept between calls except one compiled pattern.
 */
#include "config/widgets/FormUtils.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QWidget>

#include "common/AppPaths.h"
#include "config/widgets/MessageBoxes.h"

namespace trovix {

namespace {

// ShowMandatoryFieldsMessage repeats this colour in its text, so the two must change together.
const char kMandatoryFieldStyle[] = "background-color: #ff8888;";

// The messages of the name checks; translated in the dialog's context.
QString NoNameText() {
  return QCoreApplication::translate("DeviceSettingsDialog", "There is no camera name. Please specify one.");
}

QString NameTakenText(const QString& name) {
  // The name is the user's text inside rich text: escape it.
  return QCoreApplication::translate("DeviceSettingsDialog",
                                     "There is already a camera named <b>%1</b>. Choose a different name.")
      .arg(name.toHtmlEscaped());
}

// A camera's name is UTF-8; a DVR's is Qt's.
QString NameOf(const std::string& name) { return QString::fromStdString(name); }
const QString& NameOf(const QString& name) { return name; }

template <class Record>
bool CheckName(const QString& name, const std::vector<Record>& records, int index, QWidget* parent) {
  if (name.isEmpty()) {
    if (parent) ShowCriticalMessage(parent, NoNameText());
    return false;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    // An index of -1 equals no position, so every record is compared; with 2, the record at
    // position 2 may keep its own name. The comparison is case-sensitive.
    if (static_cast<int>(i) != index && NameOf(records[i].name) == name) {
      if (parent) ShowCriticalMessage(parent, NameTakenText(name));
      return false;
    }
  }
  return true;
}

template <class Record>
QString MakeUniqueName(const QString& name, const std::vector<Record>& records) {
  if (CheckName(name, records, -1, nullptr)) return name;
  static const QRegularExpression kNumbered(QStringLiteral("^(.+) (\\d+)$"));
  QString base = name;
  qulonglong number = 2;
  // The first group is greedy, so only the last number is split off: "Gate 2 7" gives "Gate 2" and
  // 7.
  const QRegularExpressionMatch match = kNumbered.match(name);
  if (match.hasMatch()) {
    bool ok = false;
    // A number too large for uint fails here and the whole name stays the base: a taken "Cam
    // 4294967296" leads to "Cam 4294967296 2".
    const uint last = match.captured(2).toUInt(&ok, 10);
    if (ok) {
      base = match.captured(1);
      number = qulonglong(last) + 1;
    }
  }
  // With "Gate 2" and "Gate 3" taken, the name "Gate 2" starts at "Gate" and 3, finds that taken
  // and returns "Gate 4". The list is finite, so the loop reaches a free number.
  for (;; ++number) {
    const QString candidate = QStringLiteral("%1 %2").arg(base).arg(number);
    if (CheckName(candidate, records, -1, nullptr)) return candidate;
  }
}

}  // namespace

bool CheckCameraName(const QString& name, const std::vector<ApplicationSettings::IpCamera>& cameras, int index,
                     QWidget* parent) {
  return CheckName(name, cameras, index, parent);
}

bool CheckDvrName(const QString& name, const std::vector<ApplicationSettings::Dvr>& dvrs, int index, QWidget* parent) {
  return CheckName(name, dvrs, index, parent);
}

bool CheckWebcamName(const QString& name, QWidget* parent) {
  if (!name.isEmpty()) return true;
  if (parent) ShowCriticalMessage(parent, NoNameText());
  return false;
}

QString MakeUniqueCameraName(const QString& name, const std::vector<ApplicationSettings::IpCamera>& cameras) {
  return MakeUniqueName(name, cameras);
}

QString MakeUniqueDvrName(const QString& name, const std::vector<ApplicationSettings::Dvr>& dvrs) {
  return MakeUniqueName(name, dvrs);
}

// Sets the widget's entire own style sheet, so clearing the mark leaves it empty instead of
// restoring an earlier one.
bool MarkMandatoryField(bool mark, QWidget* widget) {
  widget->setStyleSheet(mark ? QString::fromLatin1(kMandatoryFieldStyle) : QString());
  return mark;
}

void ShowMandatoryFieldsMessage(QWidget* parent) {
  ShowCriticalMessage(parent, QCoreApplication::translate(
                                  "DeviceSettingsDialog",
                                  "Fields highlighted with <span style=\"background-color: #ff8888;\">red</span> "
                                  "cannot be empty."));
}

// The single arg call fills all four %1 places with the same resource prefix.
QString MakeTreeCheckBoxStyleSheet() {
  return QStringLiteral(
             "QCheckBox::indicator:checked  {    image: url(%1/arrow-down.png);}"
             "QCheckBox::indicator:unchecked {    image: url(%1/arrow-right.png);}"
             "QCheckBox::indicator:checked:hover {    image: url(%1/arrow-down-hover.png);}"
             "QCheckBox::indicator:unchecked:hover {    image: url(%1/arrow-right-hover.png);}")
      .arg(trovix::GetResourcePrefix());
}

}  // namespace trovix
