/*
 * Sends requests through the pemu client to peers that answer from a script, so no device is
 * needed. A test asks a service for the endpoint of a URL, sends a named request with msgpack
 * parameters and calls Wait once for each response it expects. The peer records what it received,
 * so both directions can be checked. A peer has to be registered under an address before an
 * endpoint for it can be had. Other tests feed raw answers straight into a Request, or load the
 * peer from a JSON fixture named in the configuration.
 */
#include "platform/pemu/pemu.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "platform/pemu/testing.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace {

using pemu::Request;
using pemu::Response;
using pemu::testing::Pack;
using pemu::testing::Reply;
using pemu::testing::TestPeer;

// Builds an object with one member. Nested calls give deeper ones: Map("payload", Map("$bin",
// "jpg")) is {"payload": {"$bin": "jpg"}}.
Json::Value Map(const std::string& key, const Json::Value& value) {
  Json::Value map(Json::objectValue);
  map[key] = value;
  return map;
}

class PemuClientTest : public ::testing::Test {
 protected:
  // The members below have initializers that run before this body, so the service and the peer
  // both exist here.
  PemuClientTest() { service_->AddPeer("pemu://device", peer_); }

  // The default URL has a path and a query although the peer is registered without them: the
  // lookup goes by address alone.
  std::shared_ptr<pemu::Endpoint> Endpoint(const std::string& url = "pemu://device/x?target=a") {
    return service_->GetEndpoint(pemu::EpParams(url));
  }

  std::shared_ptr<pemu::Service> service_ =
      pemu::Service::Create(std::make_shared<utils::mbus::MsgBus>(), Json::Value());
  std::shared_ptr<TestPeer> peer_ = std::make_shared<TestPeer>();
};

TEST_F(PemuClientTest, PeerSeesMethodParametersAndTheirTypes) {
  auto endpoint = Endpoint();
  ASSERT_TRUE(endpoint);
  EXPECT_FALSE(service_->GetEndpoint(pemu::EpParams("pemu://other")));
  // The address has its scheme in lower case and keeps the port, but drops path and query. For a
  // Unix socket the path is the address, so it stays.
  EXPECT_EQ(pemu::EpParams("PEMU://device:9/p?q=1").Address(), "pemu://device:9");
  EXPECT_EQ(pemu::EpParams("pemu+unix:/run/pemu.sock").Address(), "pemu+unix:/run/pemu.sock");

  // The 3 announces three parameters. Each is packed below as a name followed by its value, so the
  // count and the pairs must be changed together.
  Request::Data data("wireless.setup", 3);
  auto& packer = data.GetPacker();
  packer.pack(std::string("ssid"));
  packer.pack(std::string("home"));
  packer.pack(std::string("blob"));
  // A binary value takes two calls, first its length and then its bytes, and the two lengths must
  // agree.
  packer.pack_bin(2);
  packer.pack_bin_body("\x01\x02", 2);
  packer.pack(std::string("count"));
  packer.pack(7);
  auto request = endpoint->Send(std::move(data), {}, 2, 1, pemu::Window());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->GetName(), "wireless.setup");
  Response response;
  // Nothing was scripted for this method; the peer then answers with success and a nil object.
  EXPECT_EQ(request->Wait(response, 0, 10000), pemu::kStatusOk);
  EXPECT_TRUE(response.AsObject().is_nil());

  const auto recorded = peer_->Requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "wireless.setup");
  EXPECT_EQ(recorded[0].mode, 2);
  EXPECT_EQ(recorded[0].priority, 1);
  ASSERT_EQ(recorded[0].params.size(), 3u);
  EXPECT_EQ(recorded[0].params[0].name, "ssid");
  EXPECT_EQ(recorded[0].params[0].type, msgpack::type::STR);
  EXPECT_EQ(recorded[0].params[0].bytes, "home");
  EXPECT_EQ(recorded[0].params[1].type, msgpack::type::BIN);
  EXPECT_EQ(recorded[0].params[1].bytes, std::string("\x01\x02", 2));
  EXPECT_EQ(recorded[0].params[2].type, msgpack::type::POSITIVE_INTEGER);
  EXPECT_EQ(recorded[0].params[2].integer, 7);
}

TEST_F(PemuClientTest, ScriptedAnswers) {
  // One request can have several responses. This reply carries two, and each Wait below takes the
  // next one. Pack turns the {"$bin": ...} wrapper into a msgpack binary value.
  peer_->On("snapshot", Reply{true, false, 0, {Pack(Map("type", "v_info")), Pack(Map("payload", Map("$bin", "jpg")))}});
  // The first send is answered with status -3, the second is accepted but never answered.
  peer_->OnSequence("system.notify", {Reply{true, false, -3, {}}, Reply{true, true, 0, {}}});
  peer_->On("refused", Reply{false, false, 0, {}});
  auto endpoint = Endpoint();

  Response response;
  auto snapshot = endpoint->Send(Request::Data("snapshot", 0), {}, 2, 0, pemu::Window());
  ASSERT_EQ(snapshot->Wait(response, 0, 10000), 0);
  EXPECT_EQ(response.AsObject().via.map.ptr[0].val.as<std::string>(), "v_info");
  ASSERT_EQ(snapshot->Wait(response, 0, 10000), 0);
  // Copying a msgpack object copies only pointers, so payload still refers to memory held for the
  // response and must be used before response is filled again.
  const msgpack::object payload = response.AsObject().via.map.ptr[0].val;
  EXPECT_EQ(payload.type, msgpack::type::BIN);
  EXPECT_EQ(std::string(payload.via.bin.ptr, payload.via.bin.size), "jpg");

  auto accepted = endpoint->Send(Request::Data("system.notify", 0), {}, 2, 1, pemu::Window());
  EXPECT_EQ(accepted->Wait(response, 0, 10000), pemu::kStatusAccepted);
  auto silent = endpoint->Send(Request::Data("system.notify", 0), {}, 2, 1, pemu::Window());
  // A wait that runs out is never a success.
  EXPECT_EQ(silent->Wait(response, 0, 0), pemu::kStatusTimeout);
  silent->Cancel();
  // Nothing was ever delivered for this request, so it is the cancellation that ends this wait.
  EXPECT_EQ(silent->Wait(response, 0, -1), pemu::kStatusCanceled);

  EXPECT_FALSE(endpoint->Send(Request::Data("refused", 0), {}, 2, 1, pemu::Window()));
  // The refused request gave no Request object but is still recorded: one snapshot, two
  // notifications and the refusal make four.
  EXPECT_EQ(peer_->Requests().size(), 4u);
}

TEST_F(PemuClientTest, HandlersRunOnTheServiceThreadAndTheirErrorsAreLogged) {
  test_support::LogCapture log;
  // Two responses mean that the handler is called twice for one request.
  peer_->On("snapshot", Reply{true, false, 0, {Pack(1), Pack(2)}});
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> statuses;
  std::thread::id handlerThread;
  auto request = Endpoint()->Send(
      Request::Data("snapshot", 0),
      [&](const std::shared_ptr<Request>& r) {
        Response response;
        // The handler runs on another thread, so the variables it shares with the test are changed
        // only under the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        statuses.push_back(r->Wait(response, 0, 0));
        handlerThread = std::this_thread::get_id();
        done.notify_all();
        // Unwinding releases the mutex, so the test can go on. The first exception must not
        // prevent the second call, since the test waits for two statuses.
        throw std::runtime_error("handler broke");
      },
      2, 0, pemu::Window());
  std::unique_lock<std::mutex> lock(mutex);
  // The condition is tested before sleeping, so calls that finished before this line are not
  // missed.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return statuses.size() == 2; }));
  EXPECT_NE(handlerThread, std::this_thread::get_id());
  lock.unlock();
  // A handler notifies before it throws, and its error is logged after that, so the records may
  // arrive later than the notification and need a wait of their own.
  ASSERT_TRUE(log.WaitForRecords(2));
  EXPECT_TRUE(log.Contains("snapshot: response handler failed: handler broke"));
}

TEST(PemuRequestTest, AnswersDeclaringHugeContainersAreDroppedAndTheLargestRealOnesKept) {
  test_support::LogCapture log;
  // This request has no service or peer behind it; Deliver hands it the raw bytes of an answer.
  const auto request = std::make_shared<Request>("snapshot", nullptr);
  Response response;
  // Five bytes declaring an array of 4 G elements, and a map as much.
  for (const char* answer : {"\xdd\xff\xff\xff\xff", "\xdf\xff\xff\xff\xff"}) {
    // A dropped answer leaves nothing to take, so the wait of zero below times out instead of
    // reporting an error status.
    request->Deliver(0, std::string(answer, 5));
    EXPECT_EQ(request->Wait(response, 0, 0), pemu::kStatusTimeout);
  }
  const std::vector<std::string> dropped = {"<pemu::Request> snapshot: answer dropped: array size overflow",
                                            "<pemu::Request> snapshot: answer dropped: map size overflow"};
  EXPECT_EQ(log.Messages("pemu"), dropped);

  // A picture well over the QR task's 2 MiB, and a device with many targets.
  Json::Value picture(Json::objectValue);
  picture["data"]["type"] = "video";
  // 3 << 20 is 3145728 bytes, or 3 MiB.
  picture["data"]["payload"]["$bin"] = std::string(3 << 20, 'j');
  Json::Value info(Json::objectValue);
  for (int i = 0; i < 256; ++i) {
    Json::Value& target = info["targets"]["cam" + std::to_string(i)];
    target["live"]["profiles"] = Json::Value(Json::arrayValue);
    for (const char* profile : {"0", "1", "2"}) target["live"]["profiles"].append(profile);
    target["snapshot"] = true;
  }
  // The same request is used again, which shows that dropped answers do not stop later ones from
  // being accepted.
  for (const Json::Value& answer : {picture, info}) {
    request->Deliver(0, Pack(answer));
    ASSERT_EQ(request->Wait(response, 0, 0), pemu::kStatusOk);
    EXPECT_EQ(response.AsObject().type, msgpack::type::MAP);
  }
  // After the loop, response still holds the last answer, info. Its first member is the targets
  // map, which must have kept all 256 entries.
  EXPECT_EQ(response.AsObject().via.map.ptr[0].val.via.map.size, 256u);
}

TEST_F(PemuClientTest, DelayedCallsAreRecordedAndFiredOnDemand) {
  auto endpoint = Endpoint();
  int fired = 0;
  // The two callbacks add different amounts, so the sum tells which of them has run.
  endpoint->CallDelayed([&] { ++fired; }, 1000);
  endpoint->CallDelayed([&] { fired += 10; }, 250);
  EXPECT_EQ(peer_->DelayedCalls(), (std::vector<int>{1000, 250}));
  EXPECT_EQ(fired, 0);
  // Calls are fired in the order they were recorded, not by delay: the one with 1000 goes first
  // and makes the sum 1, the one with 250 then makes it 11. With none left, the result is false.
  EXPECT_TRUE(peer_->FireDelayedCall());
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(peer_->FireDelayedCall());
  EXPECT_FALSE(peer_->FireDelayedCall());
  EXPECT_EQ(fired, 11);
}

TEST(PemuServiceTest, FixturePeerAnswersForRunsOfTheProgram) {
  test_support::TempDir dir;
  const std::string fixture = dir.File("peer.json");
  // A method's script can be an object listing the responses to one request, or an array with one
  // reply for each successive request. The second notification is thus refused.
  utils::WriteFile(fixture, R"({"persistent_data.get": {"responses": [{"data": {"$bin": "{}"}}]},
                                "system.notify": [{"status": -3}, {"create": false}]})");
  Json::Value config;
  config["url"] = "pemu://127.0.0.1:7000";
  config["peerFixture"] = fixture;
  auto service = pemu::Service::Create(nullptr, config);
  auto endpoint = service->GetEndpoint(pemu::EpParams(config["url"].asString()));
  ASSERT_TRUE(endpoint);
  Response response;
  auto get = endpoint->Send(Request::Data("persistent_data.get", 0), {}, 2, 1, pemu::Window());
  ASSERT_EQ(get->Wait(response, 0, 10000), 0);
  EXPECT_EQ(response.AsObject().via.map.ptr[0].val.type, msgpack::type::BIN);
  auto notify = endpoint->Send(Request::Data("system.notify", 0), {}, 2, 1, pemu::Window());
  EXPECT_EQ(notify->Wait(response, 0, 10000), -3);
  EXPECT_FALSE(endpoint->Send(Request::Data("system.notify", 0), {}, 2, 1, pemu::Window()));

  // Delayed calls of a fixture peer run after their delay.
  std::mutex mutex;
  std::condition_variable done;
  bool fired = false;
  // The callback uses local variables by reference, so the test has to wait for it before they go
  // out of scope.
  endpoint->CallDelayed(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        fired = true;
        done.notify_all();
      },
      1);
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return fired; }));

  // A fixture that cannot be read makes creating the service fail, rather than leaving it without
  // a peer.
  config["peerFixture"] = dir.File("missing.json");
  EXPECT_THROW(pemu::Service::Create(nullptr, config), std::runtime_error);
}

TEST(PemuServiceTest, ProcessPeersServeEveryServiceUnlessItHasItsOwn) {
  auto processPeer = std::make_shared<TestPeer>();
  pemu::Service::AddProcessPeer("pemu://device", processPeer);
  auto plain = pemu::Service::Create(nullptr, Json::Value());
  auto own = pemu::Service::Create(nullptr, Json::Value());
  auto ownPeer = std::make_shared<TestPeer>();
  // Registered under the same address as the process peer, this one takes precedence, but only for
  // the service it was added to.
  own->AddPeer("pemu://device", ownPeer);
  EXPECT_FALSE(plain->GetEndpoint(pemu::EpParams("pemu://other")));
  // Each service sends one request, so a count of one at each peer below proves that neither
  // request went to the wrong one.
  for (const auto& service : {plain, own}) {
    auto endpoint = service->GetEndpoint(pemu::EpParams("pemu://device/path"));
    ASSERT_TRUE(endpoint);
    Response response;
    auto request = endpoint->Send(Request::Data("system.get_info", 0), {}, 2, 1, pemu::Window());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Wait(response, 0, 10000), 0);
  }
  EXPECT_EQ(processPeer->Requests().size(), 1u);
  EXPECT_EQ(ownPeer->Requests().size(), 1u);
  // The registration is shared by the whole process and would otherwise reach later tests.
  pemu::Service::RemoveProcessPeer("pemu://device");
  // This service was created while the peer was registered, so the result shows that process peers
  // are looked up on each call and not copied at creation.
  EXPECT_FALSE(plain->GetEndpoint(pemu::EpParams("pemu://device")));
}

}  // namespace
