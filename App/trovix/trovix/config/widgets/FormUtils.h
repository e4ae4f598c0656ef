// Small helpers that the device, settings and wizard forms share: camera and
// DVR name checks and unique names, and the style of mandatory fields and
// expand/collapse check boxes. (The archive helpers IsLocalPath and
// IsDefaultArchive are the model's: ApplicationSettings.h.)
//
// The checks that take a parent widget report a failure to the user in a
// critical message box (titled with the product name, OK only); without one
// they only answer.
#pragma once

#include <QString>

#include <vector>

#include "config/ApplicationSettings.h"

class QWidget;

namespace trovix {

// A name that is empty, or that a camera other than the one at `index` (-1:
// none) already has, fails.
bool CheckCameraName(const QString& name, const std::vector<ApplicationSettings::IpCamera>& cameras, int index,
                     QWidget* parent = nullptr);
bool CheckDvrName(const QString& name, const std::vector<ApplicationSettings::Dvr>& dvrs, int index,
                  QWidget* parent = nullptr);
// Webcam names need not be unique; only an empty name fails.
bool CheckWebcamName(const QString& name, QWidget* parent = nullptr);

// The name when it is free; otherwise the first free "<base> <number>",
// counting on from the number the name ends with (or from 2).
QString MakeUniqueCameraName(const QString& name, const std::vector<ApplicationSettings::IpCamera>& cameras);
QString MakeUniqueDvrName(const QString& name, const std::vector<ApplicationSettings::Dvr>& dvrs);

// Highlights the widget as a mandatory field that is empty (or clears the
// highlight); returns the flag.
bool MarkMandatoryField(bool mark, QWidget* widget);
void ShowMandatoryFieldsMessage(QWidget* parent);
// Style sheet of the expand/collapse check boxes of the forms.
QString MakeTreeCheckBoxStyleSheet();

}  // namespace trovix
