// The update check: the latest server version, asked of the cloud REST API
// at start and then periodically on a thread of its own, compared with the
// program's own version.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "config/ApplicationSettings.h"
#include "shell/LinkLanguage.h"

namespace trovix {

enum VersionCheckStatus {
  kNewVersionAvailable = 0,
  kUpToDate = 1,
  kNoVersionInfo = 2,
};

struct VersionCheckResult {
  VersionCheckStatus status = kNoVersionInfo;
  QString text;      // rich text for the version dialog
  QString iconPath;  // resource path of the status icon
};

// The status, message and icon of a reported version (0.0.0: no
// information); the download page is linked in the language given.
void BuildVersionCheckResult(unsigned major_, unsigned minor_, unsigned bugfix, VersionCheckResult& result,
                             const QString& linkLanguage = LinkLanguage(nullptr));

class UpdateManager final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(UpdateManager)

 public:
  // Checks every period milliseconds from now on (the first check waits for
  // CheckVersion). The manager moves itself to its worker thread, so it
  // cannot have a parent there: pass none.
  UpdateManager(int period, const trovix::ApplicationSettings& settings, QObject* parent = nullptr);
  // Waits for a running check to end (at most the request time limit).
  ~UpdateManager() override;

  // Takes the cloud API base URL and the proxy settings for later checks.
  void SetSettings(const trovix::ApplicationSettings& settings);

 public slots:
  // Starts a check at once (GUI thread).
  void CheckVersion();

 signals:
  void InitiateVersionChecking();
  // Emitted on the worker thread after a successful check.
  void VersionReceived(unsigned major_, unsigned minor_, unsigned bugfix);
  // Emitted on the worker thread after a check that failed (logged).
  void VersionCheckFailed();

 private slots:
  void CheckVersionImpl();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
