// What the user is told when the server service ends without being asked
// to: the service manager (or the service script's supervisor) restarts it,
// within a limit, and the status polls show what happened. Each unexpected
// stop is told once: that it happened while the restart is pending, then
// once how it ended, restarted or not. A stop or start the user asked for is
// no such event, nor is what the first poll finds running (however often it
// was restarted before); a service found given up is.
#pragma once

#include <QMetaType>
#include <QString>

#include "shell/ServerControl.h"

namespace trovix {

enum UnexpectedStopNotice_t {
  kNoNotice,
  kStoppedUnexpectedly,  // it stopped and is being restarted
  kRestartedAfterStop,   // it stopped and was restarted
  kNotRestarted,         // it stopped and was not restarted
};

class UnexpectedStopWatch {
 public:
  // One status poll's answer; the notice it gives, if any.
  UnexpectedStopNotice_t Observe(const ServiceHealth& health);
  // The user asked for a start or a stop: what follows is not unexpected.
  void OnStartRequested();
  void OnStopRequested();

 private:
  bool seen_ = false;        // a poll has answered since the watch or a start began
  int restarts_ = 0;         // the restart count last seen running
  bool restarting_ = false;  // an unexpected stop told, its end not yet
  bool failedTold_ = false;  // the given-up service has been told
  bool stopRequested_ = false;
};

// The notice in words a user understands (translated in the context
// "TrayAndStatusBarController"); empty for kNoNotice.
QString UnexpectedStopText(UnexpectedStopNotice_t notice);

}  // namespace trovix

Q_DECLARE_METATYPE(trovix::UnexpectedStopNotice_t)
