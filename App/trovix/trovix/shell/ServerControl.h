// Control of the server, which runs as the system service "korvane-server",
// through "serverctl.sh" next to the executable: start, stop and status. A
// start registers the service first when "install_services.sh" says it is not
// registered ("register_video_service" run as root).
//
// Results of a start or stop: 1 success (exit 0), -1 no privileges (exit 4),
// -2 any other failure (another exit code, a script that crashed or ran past
// its time limit of 120 s), and below -2 a cause the user can act on: a
// missing script or server program, or why the registration could not run as
// root (then the start fails because the service is not registered). Each
// call blocks until its scripts have ended.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "config/ServiceScripts.h"
#include "platform/vscore/utils/noncopyable.h"

namespace trovix {

constexpr int kServiceSuccess = 1;
constexpr int kServiceNoPrivileges = -1;
constexpr int kServiceFailure = -2;
constexpr int kServiceControlScriptMissing = -3;       // "serverctl.sh"
constexpr int kServiceProgramMissing = -4;             // "videoserverd" (serverctl.sh's exit 5)
constexpr int kServiceRegistrationScriptMissing = -5;  // "register_video_service"
constexpr int kServiceRegistrationUntrusted = -6;      // refused as root for its owner or mode
constexpr int kServicePkexecMissing = -7;
constexpr int kServiceAuthorizationDismissed = -8;
constexpr int kServiceAuthorizationRefused = -9;
constexpr int kServiceRegistrationFailed = -10;  // the script itself failed
// GetServiceStatus: the service runs / does not run / "serverctl.sh" is missing.
constexpr int kServiceRunning = 1;
constexpr int kServiceNotRunning = 0;
constexpr int kServiceScriptMissing = 254;

// What "serverctl.sh status" tells beyond running or not: the service
// manager (or the script's supervisor) restarts a server that ended other
// than by a stop, within a limit.
enum ServiceHealth_t {
  kHealthRunning,     // exit 0
  kHealthNotRunning,  // exit 3 and anything else, a crash or a hang of the script
  kHealthRestarting,  // exit 150: it stopped unexpectedly and is being restarted
  kHealthFailed,      // exit 151: it stopped unexpectedly and was not restarted
  kHealthScriptMissing,
};

struct ServiceHealth {
  ServiceHealth_t state = kHealthNotRunning;
  // Automatic restarts since the service was last started (its "restarts=N"
  // line); a running service only.
  int restarts = 0;
};

QString GetServerCtlScriptPath();
// The script that registers the service, and the server program the service
// runs, next to the executable.
QString GetRegistrationScriptPath();
QString GetServerProgramPath();
int StartService(const trovix::ServiceScriptPolicy& policy = {});
int StopService(const trovix::ServiceScriptPolicy& policy = {});
// "status" within one time limit unit of the policy; a script that fails,
// crashes or hangs means not running.
int GetServiceStatus(const trovix::ServiceScriptPolicy& policy = {});
// The same query, with the script's whole answer.
ServiceHealth QueryServiceHealth(const trovix::ServiceScriptPolicy& policy = {});

// The server running as a service. Keeps no state of its own.
class VideoServerLiteSession {
 public:
  // A session whose start and stop run the scripts by the policy.
  static std::shared_ptr<VideoServerLiteSession> Create(const trovix::ServiceScriptPolicy& policy = {});
  int Start();
  int Stop();

 private:
  explicit VideoServerLiteSession(const trovix::ServiceScriptPolicy& policy) : policy_(policy) {}

  trovix::ServiceScriptPolicy policy_;
};

// Runs the start and stop of a session and the status query on a thread of
// its own, one after the other in the order asked, and reports each result by
// signal (emitted on that thread). One per main window; construct it without
// parent, since it moves itself onto its thread.
class AsyncVideoServerCtl final : public QObject, private utils::Noncopyable {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AsyncVideoServerCtl)

 public:
  explicit AsyncVideoServerCtl(QObject* parent = nullptr);
  // Waits for a running start or stop to end.
  ~AsyncVideoServerCtl() override;

  // Keeps the session (replacing the previous one) and queues its start.
  void Start(std::shared_ptr<VideoServerLiteSession> session);
  // Keeps the session only (a service found running).
  void SetSession(std::shared_ptr<VideoServerLiteSession> session);
  // Queues the stop of the session kept last.
  void Stop();
  // Queues a status query (QueryServiceHealth) by the policy.
  void QueryStatus(const trovix::ServiceScriptPolicy& policy);

 signals:
  // A result code as above; -2 when there was no session.
  void Started(int errorCode);
  void Stopped(int errorCode);
  // QueryServiceHealth's answer.
  void StatusQueried(trovix::ServiceHealth health);

 private slots:
  void StartImpl();
  void StopImpl();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix

Q_DECLARE_METATYPE(trovix::ServiceHealth)
