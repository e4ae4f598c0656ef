// The desktop program's command line, and the start-up rules that depend on
// it. The main window keeps a copy.
#pragma once

#include <json/value.h>

#include <string>

#include "config/ApplicationSettings.h"
#include "config/ConfigurationStore.h"

namespace trovix {

struct CommandLineSettings {
  bool forceHiddenMode = false;      // "force-hidden-mode"
  bool forceStartBroadcast = false;  // "force-start-broadcast"; the setup wizard's outcome when it runs
  bool hideMainWindow = false;       // "hide-main-window"
  bool restartedAfterFail = false;   // "restarted-after-fail"
  bool postInstall = false;          // "post-install"
  bool preRm = false;                // "pre-rm"
  int startDelay = 0;                // "start-delay SEC", 0 to INT_MAX / 1000
  bool disableRestart = false;       // "disable-restart"
  int logLimit = 4;                  // "log-limit"
  std::string logFilePath;           // local 8-bit encoding; set by the start-up

  // Long options with two dashes, anywhere among other arguments (which are
  // ignored); a value follows as the next argument or after "=". A parser
  // error is logged and leaves the fields not assigned yet at their
  // defaults; the flags come first, then start-delay (a leading number,
  // anything else 0), then log-limit (a number, else an error).
  static void Parse(int argc, const char* const* argv, CommandLineSettings& settings);

  // Ends the start-up without a window: hidden, broadcast forced, the
  // configuration loaded, the account incomplete and local view off.
  bool IsSilentExit(bool loaded, const trovix::ApplicationSettings& settings) const;
  // The setup wizard runs when nothing loaded, or (unless restarted after a
  // failure or hidden) when no webcam or IP camera is configured or the
  // account is incomplete while local view is off.
  bool NeedSetupWizard(bool loaded, const trovix::ApplicationSettings& settings) const;
  // What the configuration's writes take from the command line.
  ConfigurationOverrides Overrides() const;
  // ApplyConfigurationOverrides with Overrides(): writes the hidden-mode flags that are set into "gui"/"desktop" (a
  // flag not set writes nothing) and gives a document without "customDevInfo" the default one. True when that changed
  // the document.
  bool ApplyToJson(Json::Value& document) const;
};

}  // namespace trovix
