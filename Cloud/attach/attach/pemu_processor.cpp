/*
 * Turns the steps of linking into requests to a pemu peer and waits for each reply before going
 * on. Most steps send one or two of the event names below; a usable QR code also leads to a Wi-Fi
 * setup request, and an account update first stores the account with the peer. All requests leave
 * through one private sender with the same options. OnConnecting has to come before UpdateAccount,
 * because it records whether a token is in use. The factory turns a standard exception into a null
 * processor.
 */
#include "attach/pemu_processor.h"

#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "platform/vscore/utils/noncopyable.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(attach_pemu, "attach_pemu")

namespace vs_attach_utils {
namespace {

const std::string kBindStarted = "bind.started";
const std::string kBindFailed = "bind.failed";
const std::string kBindTokenFailed = "bind.token.failed";
const std::string kBindOk = "bind.ok";
const std::string kBindTokenOk = "bind.token.ok";
const std::string kQrWait = "qr.wait";
const std::string kQrAccepted = "qr.accepted";
const std::string kQrDiscarded = "qr.discarded";

// The options every request of the processor is sent with.
constexpr int kSendMode = 2;
constexpr int kSendPriority = 1;
constexpr int kReplyTimeoutMs = 30000;

// An accepted status counts as success too, so a peer that has only taken the request on causes no
// error.
bool IsSuccess(int status) { return status == pemu::kStatusOk || status == pemu::kStatusAccepted; }

void PackText(msgpack::packer<msgpack::sbuffer>& packer, const std::string& key, const std::string& value) {
  packer.pack(key);
  packer.pack(value);
}

class PemuProcessor : public Processor, private utils::Noncopyable {
 public:
  explicit PemuProcessor(std::shared_ptr<pemu::Endpoint> endpoint)
      : endpoint_(std::move(endpoint)),
        failureEvents_{{"uin", {kBindFailed}}, {"mac", {kBindFailed}}, {"token", {kBindTokenFailed, kBindFailed}}} {}

  void OnConnecting(bool byToken) override {
    byToken_ = byToken;
    Notify(kBindStarted);
  }

  void OnNotAttached(const std::string& reason) override {
    const auto events = failureEvents_.find(reason);
    // A reason outside the table sends nothing and is not logged.
    if (events == failureEvents_.end()) return;
    for (const std::string& event : events->second) Notify(event);
  }

  void UpdateAccount(const Json::Value& account) override {
    if (!account.isObject()) return;
    // The account goes to the peer before its uin is checked, so one with uin 0 is sent as well,
    // followed by bind.failed alone.
    SavePersistentData(account);
    if (account["uin"].asInt64() == 0) {
      Notify(kBindFailed);
      return;
    }
    // With a token two events go out, bind.token.ok and then bind.ok; without one, just bind.ok.
    if (byToken_) Notify(kBindTokenOk);
    Notify(kBindOk);
  }

  void AccountStillValid() override { Notify(kBindOk); }

  void WaitQrCode() override { Notify(kQrWait); }

  QrResult HandleQrCode(const std::string& text) override {
    Json::Value code;
    // Elements after the third are ignored. For example, ["t1","Home","pw"] sets up the network
    // Home with the password pw and returns t1 as the token.
    const bool usable = Json::Reader().parse(text, code, false) && code.isArray() && code.size() >= 3 &&
                        code[0].isString() && code[1].isString() && code[2].isString();
    if (!usable) {
      Notify(kQrDiscarded);
      ULX_ERROR(attach_pemu) << "HandleQrCode: bad data format";
      return QrResult{};
    }
    Notify(kQrAccepted);
    // The count given to Data matches the key and value pairs packed after it, so adding a pair
    // means raising the count.
    pemu::Request::Data data("wireless.setup", 3);
    PackText(data.GetPacker(), "ssid", code[1].asString());
    PackText(data.GetPacker(), "security", "auto");
    PackText(data.GetPacker(), "password", code[2].asString());
    const auto request = Send(std::move(data));
    if (!request) {
      Notify(kBindFailed);
      ULX_ERROR(attach_pemu) << "HandleQrCode: failed to create request";
      return QrResult{};
    }
    pemu::Response response;
    const int status = request->Wait(response, 0, kReplyTimeoutMs);
    // A failed setup returns the default result instead of throwing, but the Notify calls around
    // it can still throw through WaitReply.
    if (!IsSuccess(status)) {
      Notify(kBindFailed);
      ULX_ERROR(attach_pemu) << "HandleQrCode: setup wi-fi error " << status;
      return QrResult{};
    }
    return QrResult{true, code[0].asString()};
  }

 private:
  std::shared_ptr<pemu::Request> Send(pemu::Request::Data data) {
    return endpoint_->Send(std::move(data), {}, kSendMode, kSendPriority, pemu::Window());
  }

  void Notify(const std::string& event) {
    pemu::Request::Data data("system.notify", 2);
    PackText(data.GetPacker(), "target", "");
    PackText(data.GetPacker(), "name", event);
    const auto request = Send(std::move(data));
    // A request that cannot be created is only logged here, whereas an error reply throws.
    if (!request) {
      ULX_ERROR(attach_pemu) << "Notify: failed to send system.notify with message: " << event;
      return;
    }
    WaitReply(*request);
  }

  void SavePersistentData(const Json::Value& account) {
    const std::string bytes = Json::FastWriter().write(account);
    pemu::Request::Data data("persistent_data.set", 1);
    data.GetPacker().pack(std::string("data"));
    // In msgpack the length header and the body are packed separately; both must state the same
    // size, or the peer would misread what follows.
    data.GetPacker().pack_bin(static_cast<std::uint32_t>(bytes.size()));
    data.GetPacker().pack_bin_body(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const auto request = Send(std::move(data));
    if (!request) {
      ULX_ERROR(attach_pemu) << "SavePersistentData: failed to send persistent_data.set";
      return;
    }
    WaitReply(*request);
  }

  static void WaitReply(pemu::Request& request) {
    pemu::Response response;
    const int status = request.Wait(response, 0, kReplyTimeoutMs);
    if (IsSuccess(status)) return;
    const std::string text = request.GetName() + ": error " + std::to_string(status);
    ULX_ERROR(attach_pemu) << "WaitReply: " << text;
    throw std::runtime_error("PemuProcessor: " + text);
  }

  std::shared_ptr<pemu::Endpoint> endpoint_;
  bool byToken_ = false;
  // Events for each failure reason, sent in this order: "token" gives bind.token.failed and then
  // bind.failed, while "uin" and "mac" give bind.failed alone.
  const std::unordered_map<std::string, std::vector<std::string>> failureEvents_;
};

}  // namespace

std::shared_ptr<pemu::Endpoint> CreatePemuEndpoint(const std::string& url, const utils::PropertyMap& services) {
  std::shared_ptr<pemu::Service> service;
  if (!services.Get("pemuService", &service) || !service) {
    throw std::runtime_error("no pemu service was provided");
  }
  std::shared_ptr<pemu::Endpoint> endpoint;
  try {
    endpoint = service->GetEndpoint(pemu::EpParams(url));
  } catch (const std::invalid_argument&) {
    // Not a URL: no endpoint either.
  }
  // Reached for a null endpoint and for the exception swallowed above. The URL goes through
  // PrepareUrlForLogging because the message ends up in the log.
  if (!endpoint) {
    throw std::runtime_error("failed to create pemu endpoint for url: " + utils::PrepareUrlForLogging(url));
  }
  return endpoint;
}

std::unique_ptr<Processor> CreatePemuProcessor(const std::string& url, const utils::PropertyMap& services) {
  try {
    return std::make_unique<PemuProcessor>(CreatePemuEndpoint(url, services));
  } catch (const std::exception& e) {
    ULX_ERROR(attach_pemu) << "CreatePemuProcessor: exception: " << e.what();
    return nullptr;
  }
}

}  // namespace vs_attach_utils
