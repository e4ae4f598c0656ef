// One camera of a preview request: the camera record and which of its
// streams to show. A request is a list of them; the first camera's id names
// the stream unless the request names one.
#pragma once

#include <QList>

#include "config/ApplicationSettings.h"
#include "preview/StreamSettings.h"

namespace trovix {

struct PreviewCamera {
  ApplicationSettings::IpCamera camera;
  StreamSettings streams;
};

using PreviewCameraList = QList<PreviewCamera>;

}  // namespace trovix
