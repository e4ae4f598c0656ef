// The "trovix" channel the thread and timer classes log on, as the desktop
// program defines it for them.
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(trovix, "trovix")
