// The one-time import of the legacy INI settings ("KorvaneServer.ini" in the
// data directory, a Qt INI store) into ApplicationSettings, from which the
// start-up moves them into the JSON configuration file.
#pragma once

#include "config/ApplicationSettings.h"

class QSettings;

namespace trovix {

// Copies the legacy groups into the record, which holds the defaults to start
// from: window, network, archive, account, local view and proxy settings, the
// webcams and IP cameras with their detector values, and their schedules from
// "schedule.json" in the data directory. Every camera ends with an
// identifier: one the store gave, or else a free one. Absent keys leave the
// record's values. Returns true.
bool ImportLegacySettings(QSettings& store, ApplicationSettings& settings);

}  // namespace trovix
