#include "shell/ServerControl.h"

#include <QFile>
#include <QThread>

#include <mutex>

#include "common/AppPaths.h"
#include "config/ServiceScripts.h"
#include "ulxlog/log.h"

namespace {

const char kServerService[] = "korvane-server";

int ControlResult(int exitCode) {
  switch (exitCode) {
    case 0:
      return kServiceSuccess;
    case 4:
      return kServiceNoPrivileges;
    default:
      return kServiceFailure;
  }
}

int RunServerCtl(const char* command) {
  return ControlResult(
      RunServiceProgram(GetServerCtlScriptPath(), {QLatin1String(command)}, TimeLimit_t::kControl));
}

}  // namespace

QString GetServerCtlScriptPath() { return GetAppFilePath(QStringLiteral("serverctl.sh")); }

int StartService() {
  const QString service = QLatin1String(kServerService);
  if (!IsServiceRegistered(service) && !RegisterServerService(service, QStringLiteral("register_video_service"))) {
    // The start below fails then and reports how.
    ULX_ERROR(trovix) << "Failed to register the service " << kServerService;
  }
  return RunServerCtl("start");
}

int StopService() { return RunServerCtl("stop"); }

int GetServiceStatus() {
  const QString script = GetServerCtlScriptPath();
  if (!QFile::exists(script)) return kServiceScriptMissing;
  return RunServiceProgram(script, {QStringLiteral("status")}, TimeLimit_t::kQuery) == 0 ? kServiceRunning
                                                                                           : kServiceNotRunning;
}

std::shared_ptr<VideoServerLiteSession> VideoServerLiteSession::Create() {
  return std::shared_ptr<VideoServerLiteSession>(new VideoServerLiteSession);
}

int VideoServerLiteSession::Start() { return StartService(); }

int VideoServerLiteSession::Stop() { return StopService(); }

class AsyncVideoServerCtl::Private {
 public:
  std::shared_ptr<VideoServerLiteSession> Session() {
    std::lock_guard<std::mutex> lock(mutex);
    return session;
  }

  std::mutex mutex;  // the session is set on the GUI thread, read on the worker
  std::shared_ptr<VideoServerLiteSession> session;
  QThread thread;
};

AsyncVideoServerCtl::AsyncVideoServerCtl(QObject* parent) : QObject(parent), d_(std::make_unique<Private>()) {
  moveToThread(&d_->thread);
  d_->thread.start(QThread::InheritPriority);
}

AsyncVideoServerCtl::~AsyncVideoServerCtl() {
  d_->thread.quit();
  d_->thread.wait();
}

void AsyncVideoServerCtl::Start(std::shared_ptr<VideoServerLiteSession> session) {
  SetSession(std::move(session));
  QMetaObject::invokeMethod(this, "StartImpl", Qt::QueuedConnection);
}

void AsyncVideoServerCtl::SetSession(std::shared_ptr<VideoServerLiteSession> session) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->session = std::move(session);
}

void AsyncVideoServerCtl::Stop() { QMetaObject::invokeMethod(this, "StopImpl", Qt::QueuedConnection); }

void AsyncVideoServerCtl::StartImpl() {
  const auto session = d_->Session();
  emit Started(session ? session->Start() : kServiceFailure);
}

void AsyncVideoServerCtl::StopImpl() {
  const auto session = d_->Session();
  emit Stopped(session ? session->Stop() : kServiceFailure);
}
