#include "shell/UnexpectedStopWatch.h"

#include <QCoreApplication>

namespace trovix {

namespace {

// The status bar's and tray's context, where the notice is shown.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(TrayAndStatusBarController)
};

}  // namespace

UnexpectedStopNotice_t UnexpectedStopWatch::Observe(const ServiceHealth& health) {
  const bool firstAnswer = !seen_;
  if (health.state != kHealthScriptMissing) seen_ = true;
  switch (health.state) {
    case kHealthRunning: {
      stopRequested_ = false;
      failedTold_ = false;
      const bool restartedUnseen = !firstAnswer && health.restarts > restarts_;
      restarts_ = health.restarts;
      // A restart quicker than the polls shows only in its count.
      if (restarting_ || restartedUnseen) {
        restarting_ = false;
        return kRestartedAfterStop;
      }
      return kNoNotice;
    }
    case kHealthRestarting:
      if (restarting_) return kNoNotice;
      restarting_ = true;
      return kStoppedUnexpectedly;
    case kHealthFailed:
      restarting_ = false;
      // A failure right after the user's stop (a stop that ran past the
      // service manager's time-out) is the end of that stop.
      if (stopRequested_ || failedTold_) return kNoNotice;
      failedTold_ = true;
      return kNotRestarted;
    case kHealthNotRunning:
      // Stopped during the restart delay, by whoever: not a failure.
      restarting_ = false;
      failedTold_ = false;
      restarts_ = 0;
      return kNoNotice;
    case kHealthScriptMissing: return kNoNotice;
  }
  return kNoNotice;
}

void UnexpectedStopWatch::OnStartRequested() { *this = UnexpectedStopWatch(); }

void UnexpectedStopWatch::OnStopRequested() {
  restarting_ = false;
  stopRequested_ = true;
}

QString UnexpectedStopText(UnexpectedStopNotice_t notice) {
  switch (notice) {
    case kStoppedUnexpectedly: return Texts::tr("The video server stopped unexpectedly and is being restarted.");
    case kRestartedAfterStop: return Texts::tr("The video server stopped unexpectedly and was restarted.");
    case kNotRestarted:
      return Texts::tr(
          "The video server stopped unexpectedly and could not be restarted. Cameras are not recorded until it "
          "is started again.");
    case kNoNotice: break;
  }
  return QString();
}

}  // namespace trovix
