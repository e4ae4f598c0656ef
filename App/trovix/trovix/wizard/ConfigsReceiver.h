// Signs in to a cloud account and downloads the list of server
// configurations stored there, on a thread of its own (operation 0).
//
// The owner prepares a run with Start, which stores the connection and the
// credentials, marks the receiver running and queues the run; nothing else
// touches them while it runs. The run answers Completed(op, result) with a
// Result_t; the list is read once the answer has arrived. Cancel ends a wait
// for the service's "too frequent" answers at once and starts no further
// request, while a request already sent ends by its answer or time-out.
// Start and Cancel are called on the owner's thread.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <string>

#include "common/AbstractAsyncOperation.h"
#include "korvane_rest/client.h"
#include "korvane_rest/clock.h"
#include "platform/vscore/http/http_request.h"

namespace trovix {

class ConfigsReceiver final : public AbstractAsyncOperation {
  Q_OBJECT

 public:
  enum Result_t {
    kReceived = 0,
    kNetworkError = 1,
    kWrongCredentials = 2,  // the service's code 10001
    kListFailed = 3,        // signed in, the list could not be had
    kSignInFailed = 4,      // any other failure before the list was asked for
  };

  ConfigsReceiver();
  ~ConfigsReceiver() override;
  Q_DISABLE_COPY_MOVE(ConfigsReceiver)

  // Replaces the connection and credentials of an earlier run and queues a
  // new run. Not while a run is in progress.
  void Start(std::shared_ptr<utils::HttpProxyInfo> proxy, std::string apiBaseUrl,
             korvane_rest::version3::Client::SessionParams credentials);
  // True from Start until the run has ended.
  bool IsRunning() const { return running_.load(); }
  void Cancel();

  // The list of the last successful run.
  korvane_rest::version3::Client::ConfigurationInfoList Configurations() const { return configurations_; }

 signals:
  // Emitted on the receiver's thread as soon as the session is open.
  void authorized();

 protected:
  int ExecuteImpl(int op) override;

 private:
  std::shared_ptr<utils::HttpProxyInfo> proxy_;
  std::string apiBaseUrl_;
  korvane_rest::version3::Client::SessionParams credentials_;
  korvane_rest::version3::Client::ConfigurationInfoList configurations_;
  // A new stop per run: a raised stop stays raised.
  std::shared_ptr<korvane_rest::StopSignal> stop_;
  std::atomic<bool> running_{false};
};

}  // namespace trovix
