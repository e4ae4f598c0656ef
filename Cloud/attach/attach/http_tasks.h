// The default attach task and QR task: linking over the REST API on a thread
// of its own with a growing pause between attempts, and polling a camera
// snapshot over HTTP.
#pragma once

#include <memory>

#include "attach/interfaces.h"

namespace vs_attach_utils {

// Repeats the attach while the cloud cannot be reached (pausing 1000 ms) or
// asks for patience (pausing twice as long each time, up to 256000 ms),
// within timeoutMs from its creation when that is above 0. Results: 0 linked,
// 1 the cloud refused the link, 2 failed or not started, 3 canceled or timed
// out.
class HttpAttachTask : public AttachTask {
 public:
  HttpAttachTask(const korvane_rest::attach::Settings& settings, const korvane_rest::attach::ServerSettings& server,
                 int timeoutMs);
  // Cancels and joins a running attempt; never throws.
  ~HttpAttachTask() override;
  HttpAttachTask(const HttpAttachTask&) = delete;
  HttpAttachTask& operator=(const HttpAttachTask&) = delete;

  void Start(OnFinished onFinished) override;
  void Cancel() override;
  Result Wait() override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// GETs the snapshot URL (10 s limit) and hands every complete snapshot of at
// most maxSnapshotSize bytes to the handler as a JPEG picture; asks again
// 1000 ms after any other outcome, until the handler accepts one.
class HttpQrTask : public QrTask {
 public:
  // Starts polling. Throws std::runtime_error "failed Invoke http" when the
  // HTTP client cannot start the request.
  HttpQrTask(const Params& params, Handler handler);
  // Stops the request and waits for it.
  ~HttpQrTask() override;
  HttpQrTask(const HttpQrTask&) = delete;
  HttpQrTask& operator=(const HttpQrTask&) = delete;

  void Cancel() override;
  void Wait() override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace vs_attach_utils
