/*
 * Gives the pages a directory chooser, the rows of a time unit list and a way to refit an editor's
 * height. The functions keep no state between calls and work only on the widgets passed in.
 */
#include "analytics/widgets/PageHelpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace trovix {

namespace {

// The units in the context of each page that shows them: the lookup takes the
// page's context as an argument, which lupdate cannot follow.
[[maybe_unused]] const char* const kUnitTexts[] = {
    QT_TRANSLATE_NOOP("LocalEventsPage", "d"),         QT_TRANSLATE_NOOP("LocalEventsPage", "h"),
    QT_TRANSLATE_NOOP("LocalEventsPage", "m"),         QT_TRANSLATE_NOOP("LocalEventsPage", "s"),
    QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker", "d"), QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker", "h"),
    QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker", "m"), QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker", "s"),
};

}  // namespace

QString AskForDirectory(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setDirectory(start);
  // Takes the context help button off the title bar. This is done before exec because
  // setWindowFlags hides a widget that is already shown.
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  // Should the accepted dialog report no selection, the directory it is showing counts as the
  // choice.
  return chosen.isEmpty() ? dialog.directory().absolutePath() : QFileInfo(chosen.first()).absoluteFilePath();
}

void FillTimeUnits(QComboBox* combo, const char* context) {
  // The order matters: LocalEventsPage selects row 0 to mean days. A new unit also needs an entry
  // in kUnitTexts for each context.
  static const char* const kUnits[] = {"d", "h", "m", "s"};
  for (const char* unit : kUnits) combo->addItem(QCoreApplication::translate(context, unit), QString::fromLatin1(unit));
}

void AdjustHeightInPlace(QWidget* editor) {
  const QPoint place = editor->pos();
  if (place.isNull()) return;
  // adjustSize may change the width as well, so the old width is kept and put back together with
  // the new height.
  const int width = editor->width();
  editor->adjustSize();
  editor->resize(width, editor->height());
  editor->move(place);
}

}  // namespace trovix
