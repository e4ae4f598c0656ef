// Installs the logging set-up described by a JSON document: sinks with their
// filter rules (which channels at which severities) and appenders (where the
// records go), and whether records are handed to appenders through the
// asynchronous queue. Errors are std::logic_error with fixed texts; nothing
// here logs.
#pragma once

#include <json/value.h>

#include "platform/ulxlog/core.h"
#include "ulxlog/appender_factory.h"

namespace ulxlog {

// Reads a profile document, {"profile": name or object, "profiles": {...},
// "environment": {...}}, whose profile holds "queue" and "rules" (one sink
// per rule: "level", "in", "out"). The whole document is read before the core
// is touched, so a faulty document leaves the running set-up as it was. A null
// document or a profile without "rules" changes nothing. Otherwise the core
// gets the new sinks (after losing all others with removeExisting), and
// asynchronous processing is restarted exactly when some "out" element asks
// for "async". The factory makes the appenders.
void ConfigureFromProfiles(const Json::Value& document, bool removeExisting,
                           const AppenderFactory& factory = AppenderFactory::Default());

// Reads the older form, an array of sinks ("level", "in", "out"), installing
// each sink as soon as it is read: an error leaves the sinks before it, and
// the removal done with removeExisting, in place. Asynchronous processing is
// not touched.
void ConfigureSinksFromJson(const Json::Value& sinks, bool removeExisting,
                            const AppenderFactory& factory = AppenderFactory::Default());

// Adds the rule of one tag to the set: "channel", "channel(expression)",
// "!channel" (silenced), with "*" for every channel. mask applies when the
// tag has no expression of its own.
void ParseTagRules(const LogConfigContext& context, unsigned mask, FilterRuleSet& rules, const Json::Value& tag);

}  // namespace ulxlog
