// The "trovix" channel belongs to the desktop program; its lowest users are
// the thread and timer classes here, so its getter lives in this library.
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(trovix, "trovix")
