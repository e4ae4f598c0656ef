// The server's logging, set from the configuration document: the desktop's
// logging profiles ("logs"), the older profile form ("ulxlog") or the plain
// "logging" object, in this order of precedence. Every form also feeds the
// crash-dump log ring.
#pragma once

#include <json/value.h>

#include <string>

#include "video_server_lite/settings.h"

namespace video_server_lite {

// Picks the form and applies it; only the "logging" form is stored in
// settings.logging. A document with none of the three forms applies
// settings.logging as it stands (the command line's log file, or no file).
// Errors of the "logs" form are dropped; those of the "ulxlog" form are
// thrown (VideoServerError).
void ReadLoggingSettings(const Json::Value& document, Settings& settings);
// What ReadLoggingSettings would refuse in the document, thrown as it would
// throw it, with nothing applied or stored: the "logging" form read into a
// record of its own, the "ulxlog" form's profile looked up.
void CheckLoggingSettings(const Json::Value& document);
// What ReadLoggingSettings takes from the document, for the log: the form
// and its files ("logging": the log `server.log', the RTSP log `rtsp.log').
std::string DescribeLoggingSettings(const Json::Value& document, const Settings& settings);
// The "ulxlog" form: {"profile": name or sink array, "profiles": {name: sink
// array}}.
void ApplyLogProfiles(const Json::Value& ulxlog);
// Replaces every sink by the crash-dump ring, a main sink (every channel
// from debug up but "rtsp", "netkern" from info up) into a rolling file of
// half the size at `path` and a UDP appender for a "udp://<IPv4>:<port>"
// remote URL, and a sink of the "rtsp" channel into `rtspPath`, a file made
// by its first line ("logging" without "rtspPath" puts it beside `path`,
// named "RTSPClientDll.log").
void ApplyLoggingSettings(const Settings::Logging& logging);

}  // namespace video_server_lite
