// Identification without a widget: the channel records of a DVR query and
// what a device probed as camera and as DVR becomes.
#pragma once

#include <functional>

#include "camerasettings/DvrSubdevicesUpdater.h"

namespace trovix {

// The channel records of a DVR query (see DvrSubdevicesUpdater); works only
// on the request. New channels are named "Camera N" and go to the default
// archive.
DvrSubdevicesUpdater::Result MakeDvrChannels(const DvrSubdevicesUpdater& request);

// Runs a probe; a failure inside it is a device that could not be asked
// (logged with what), not an exception a task would hand to the GUI thread.
introspection::UpdateResult GuardedUpdate(const char* what, const std::function<introspection::UpdateResult()>& run);

// What an unidentified device becomes after its probes: a camera that takes
// a channel parameter and also answers as a DVR is a DVR.
struct IdentifiedKind {
  bool camera = false;
  bool dvr = false;
};
IdentifiedKind DecideIdentifiedKind(bool passedAsCamera, bool takesChannel, bool askedAsDvr, bool passedAsDvr);

}  // namespace trovix
