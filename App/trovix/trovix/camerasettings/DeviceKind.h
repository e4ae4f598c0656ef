// What kind of device a camera settings record describes, as the dialog's
// pages need to know it.
#pragma once

#include "config/Settings.h"

namespace trovix {

// The record is a DVR/NVR.
bool IsDvr(const Settings& settings);
// The record is one of a DVR/NVR's channel cameras.
bool IsDvrChannel(const Settings& settings);

}  // namespace trovix
