// The probes of the device that the General page waits for: each runs on the
// global thread pool while the waiting dialog shows. The task holds all it
// needs itself, so a dialog closed early gives up the wait (kNotFinished, or
// a DVR query's empty result) and leaves the task to end on its own.
#pragma once

#include <functional>

#include "camerasettings/DeviceIdentification.h"

class QWidget;

namespace trovix {

// `parent` gives the waiting dialog's parent as each probe starts.
ProbeRunners WaitingDialogProbeRunners(std::function<QWidget*()> parent);

}  // namespace trovix
