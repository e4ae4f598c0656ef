// The desktop program's log channel "trovix". The older thread and timer
// base classes (Lib/Base) log on it too: a program that links them gets the
// channel from here.
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(trovix, "trovix")
