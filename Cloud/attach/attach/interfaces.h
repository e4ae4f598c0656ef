// The pieces the account-linking machinery is assembled from, the records that
// pass between them and the factories that make them.
//
// Result codes of the personalizer (Personalizer::WaitAttach, Personalize,
// PersonalizeSync):
//   0 linked (also API error 10005 without login while the server has a uin);
//     an account when uin or password changed
//   1 not linked: uin 0 in the reply, API error 10004 or 10006, or 10005
//     without login and without uin; the empty account when the server had a
//     uin, except after 10004/10006 with a login
//   2 API error 10005 with a login
//   3 network error
//   4 HTTP error, API error 500 or 10016
//   5 any other API error
//   6 nothing to wait for, the start refused, or any other failure
// Of an attach task: 0 linked, 1 the cloud reports no link, anything else a
// failure (the HTTP attach task: 2 failed, 3 canceled or timed out).
// Of the hybrid personalizer: 0 linked, 1 not linked, 2 failed (checking the
// stored account or the one-shot attempt, or Run called twice), 3 canceled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "attach/settings.h"
#include "platform/vscore/utils/property_map.h"

namespace vs_attach_utils {

// The outcome of one attach attempt. account: present when the caller must
// store it (a new or changed account, or the empty account: the stored one is
// no longer valid); absent when the stored account stays.
struct Result {
  int code = 0;
  std::optional<korvane_rest::attach::Account> account;
};

// One snapshot; the bytes belong to the QR task and live only during the call.
struct QrData {
  enum Format_t : int { kUnknown = 0, kJpeg = 1, kText = 2 };
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  int format = kUnknown;
};

// Options of a QR decoder, from the "qrcode" configuration object.
struct QrOptions {
  int downscale = 0;  // 0: none
  bool autoBinarization = false;

  // "downscale" and "autoBinarization", each with its current value as the
  // default. Throws Json::Exception for a member of the wrong type (a member
  // read before keeps its new value).
  void Read(const Json::Value& qrcode);
};

// The processor's verdict on a decoded QR code.
struct QrResult {
  bool accepted = false;
  std::string token;  // empty: the code carries no attach token
};

// One background attempt to link the server.
class AttachTask {
 public:
  using OnFinished = std::function<void(const Result&)>;
  // Ends a running attempt and releases its thread.
  virtual ~AttachTask() = default;
  // Starts the attempt and returns at once; a second call does nothing.
  // onFinished is called exactly once, on the task's thread, with the final
  // result.
  virtual void Start(OnFinished onFinished) = 0;
  // Asks the attempt to end soon; returns at once, from any thread.
  virtual void Cancel() = 0;
  // Blocks until the attempt has ended; its final result.
  virtual Result Wait() = 0;
};

// Fetches snapshots and hands each one to its handler until the handler
// accepts one (answers true). Polls from its creation.
class QrTask {
 public:
  using Handler = std::function<bool(const QrData&)>;
  struct Params {
    std::string snapshotUrl;  // "http", "https" or a scheme beginning with "pemu"
    std::size_t maxSnapshotSize = 0;
  };
  // Stops polling; a handler call under way may still finish afterwards.
  virtual ~QrTask() = default;
  virtual void Cancel() = 0;
  // Blocks until polling has stopped.
  virtual void Wait() = 0;
};

// Reports the progress of linking to the outside and interprets QR codes.
// Called only from the thread that runs the hybrid personalizer.
class Processor {
 public:
  virtual ~Processor() = default;
  // An attempt begins; byToken: it uses an attach token.
  virtual void OnConnecting(bool byToken) = 0;
  // Not linked: "" (linking anew begins), "uin", "mac", "token" or "qrcode".
  virtual void OnNotAttached(const std::string& reason) = 0;
  // The account changed: {"email", "serverName", "uin", "password"}; uin 0
  // with empty texts: the stored account is no longer valid.
  virtual void UpdateAccount(const Json::Value& account) = 0;
  virtual void AccountStillValid() = 0;
  // QR polling begins.
  virtual void WaitQrCode() = 0;
  virtual QrResult HandleQrCode(const std::string& text) = 0;
};

// The text of the QR code in a snapshot; empty when there is none.
using QrDecoder = std::function<std::string(const QrData&)>;

// timeoutMs bounds the whole attempt; 0: no bound.
using AttachTaskFactory = std::function<AttachTask*(const korvane_rest::attach::Settings&,
                                                    const korvane_rest::attach::ServerSettings&, int timeoutMs)>;
using QrTaskFactory = std::function<std::unique_ptr<QrTask>(const QrTask::Params&, const QrTask::Handler&,
                                                            const utils::PropertyMap& services)>;
// An empty decoder when none is available.
using QrDecoderFactory = std::function<QrDecoder(const QrOptions&)>;
// No processor when none is configured.
using ProcessorFactory =
    std::function<std::unique_ptr<Processor>(const Json::Value& processorConfig, const utils::PropertyMap& services)>;

}  // namespace vs_attach_utils
