#include "wizard/ConfigsReceiver.h"

#include <utility>

#include "korvane_rest/errors.h"
#include "platform/vscore/http/connection_mode.h"

namespace trovix {

namespace {

constexpr int kWrongLoginOrPassword = 10001;

}  // namespace

ConfigsReceiver::ConfigsReceiver() : stop_(std::make_shared<korvane_rest::StopSignal>()) {}

// The run uses the members, so it ends before they go.
ConfigsReceiver::~ConfigsReceiver() {
  Cancel();
  StopThread();
}

void ConfigsReceiver::Start(std::shared_ptr<utils::HttpProxyInfo> proxy, std::string apiBaseUrl,
                            korvane_rest::version3::Client::SessionParams credentials) {
  proxy_ = std::move(proxy);
  apiBaseUrl_ = std::move(apiBaseUrl);
  credentials_ = std::move(credentials);
  stop_ = std::make_shared<korvane_rest::StopSignal>();
  running_ = true;
  Execute(0);
}

void ConfigsReceiver::Cancel() {
  // Start replaces the stop only while no run is in progress, so the one
  // read here is the running one's (or an idle one's, which harms nothing).
  if (running_.load()) stop_->Raise();
}

int ConfigsReceiver::ExecuteImpl(int /*op*/) {
  using namespace korvane_rest;
  bool signedIn = false;
  int result = kReceived;
  try {
    const version3::Client client(proxy_.get(), apiBaseUrl_, utils::kConnectionModeAny);
    const version3::ScopedSession session(credentials_, client, stop_.get());
    emit authorized();
    signedIn = true;
    // A cancel while the session was opened asks for nothing more.
    if (stop_->IsRaised()) throw NetworkError();
    version3::Client::ConfigurationInfoList list;
    client.GetConfigurations(session.SessionId(), &list);
    configurations_ = std::move(list);
  } catch (const NetworkError&) {
    result = kNetworkError;
  } catch (const ApiError& e) {
    result = e.code == kWrongLoginOrPassword ? kWrongCredentials : signedIn ? kListFailed : kSignInFailed;
  } catch (const std::exception&) {
    result = signedIn ? kListFailed : kSignInFailed;
  }
  running_ = false;
  return result;
}

}  // namespace trovix
