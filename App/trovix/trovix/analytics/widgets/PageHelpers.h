// Small pieces the analytics and local events pages share.
#pragma once

#include <QString>

class QComboBox;
class QWidget;

namespace trovix {

// A modal directory chooser starting in `start`; the chosen directory's
// absolute path, or an empty text when the user cancels.
QString AskForDirectory(QWidget* parent, const QString& start);

// The units of a time limit: rows "d", "h", "m", "s", each letter the row's
// data and its translation (in the page's context) the text.
void FillTimeUnits(QComboBox* combo, const char* context);

// A fold-out section of an editor opened or closed: an editor placed by hand
// (not at its parent's origin) takes the height of its contents and keeps its
// place and width.
void AdjustHeightInPlace(QWidget* editor);

}  // namespace trovix
