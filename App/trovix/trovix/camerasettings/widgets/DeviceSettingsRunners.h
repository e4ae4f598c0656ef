// The camera settings dialog run modally over one record of a kind: the
// device tree and the setup wizard edit their devices through these. The
// record takes the edited values only when the dialog is accepted, which is
// what the result says; a non-empty title replaces the dialog's own.
#pragma once

#include <QString>

#include "config/ApplicationSettings.h"

class QWidget;

namespace trovix {

bool RunIpcamSettingsDialog(trovix::ApplicationSettings::IpCamera& camera, trovix::ApplicationSettings& settings,
                            QWidget* parent, const QString& title);
// The same for a camera being added, in the dialog's own title: a camera
// without an id gets a new one, which a cancelled dialog gives back, and a
// camera that names no archive records into the default one.
bool RunNewIpcamSettingsDialog(trovix::ApplicationSettings::IpCamera& camera, trovix::ApplicationSettings& settings,
                               QWidget* parent);
// The settings are only read.
bool RunDvrSettingsDialog(trovix::ApplicationSettings::Dvr& dvr, trovix::ApplicationSettings& settings, QWidget* parent,
                          const QString& title);
bool RunWebcamSettingsDialog(trovix::ApplicationSettings::WebCamera& webcam, trovix::ApplicationSettings& settings,
                             QWidget* parent, const QString& title);

// The title that leaves a settings dialog its own.
QString EmptyDialogTitle();
// The dialog's title for a whole DVR/NVR.
QString DvrSettingsTitle();

}  // namespace trovix
