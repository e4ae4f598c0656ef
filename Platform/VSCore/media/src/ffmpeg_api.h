// The core's sources reach FFmpeg through the table they share with the
// local view and the export.
#pragma once

#include "platform/vscore/ffmpeg/ffmpeg_api.h"
