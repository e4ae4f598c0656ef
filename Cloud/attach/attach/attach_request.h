// One attach request: links this server to a cloud account by a POST to
// "public/roster" and turns the reply into the account the server stores.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "attach/settings.h"

namespace korvane_rest {
namespace attach {

class AttachRequest {
 public:
  // Called on the HTTP client's worker once the reply is complete: the HTTP
  // client's error code, the status (-1 without a reply) and the body.
  using CompletionFunction = std::function<void(int error, int status, const std::string& body)>;

  // Starts the POST and returns while it runs. Throws korvane_rest::Error
  // "bad iface mac address" when no login is given and the named interface
  // has no MAC address (nothing is sent), "failed post" when the HTTP client
  // cannot start the request.
  AttachRequest(const Settings& settings, const ServerSettings& server, CompletionFunction completion);
  // Cancels a request that still runs and waits for the HTTP client's worker.
  ~AttachRequest();
  AttachRequest(const AttachRequest&) = delete;
  AttachRequest& operator=(const AttachRequest&) = delete;

  // Blocks until the reply is complete; the account it carries (absent
  // members read as empty or 0). Throws NetworkError (also for a 200 reply cut
  // short), HttpError, ApiError, TooFrequentApiError or BadDataError.
  Account Wait();
  // Makes the request end early; returns at once, from any thread.
  void Cancel();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace attach
}  // namespace korvane_rest
