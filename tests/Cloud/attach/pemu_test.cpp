/*
 * Checks the processor and the QR snapshot task that talk to a device over pemu, using a scripted
 * peer in place of the device. A test first tells the peer how to answer a method, then creates
 * the object under test from the shared service map, and finally compares the recorded requests,
 * delayed calls and log records. Processor calls are checked as soon as they return, whereas the
 * task delivers snapshots to a handler asynchronously, so those tests wait for a count before they
 * look. Polling advances when a test fires the peer's delayed call, which keeps real time out of
 * the results.
 */
#include <gtest/gtest.h>
#include <json/writer.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "attach/pemu_processor.h"
#include "attach_test_util.h"
#include "platform/pemu/testing.h"

namespace {

using pemu::testing::Pack;
using pemu::testing::Param;
using pemu::testing::RecordedRequest;
using pemu::testing::Reply;
using pemu::testing::TestPeer;
using vs_attach_utils::Processor;
using vs_attach_utils::QrData;
using vs_attach_utils::QrResult;
using vs_attach_utils::QrTask;
using namespace attach_test;

class PemuTest : public ::testing::Test {
 protected:
  // Tests hand services_ to the factories, which look up the service under this key and the peer
  // by the host part of the URL.
  PemuTest() {
    service_->AddPeer("pemu://device", peer_);
    services_.Set("pemuService", service_);
  }

  // What the peer got: "system.notify" as its event name, other methods by
  // name.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const RecordedRequest& r : peer_->Requests()) {
      // The size check comes first because it guards params[1]; a notification of another shape
      // shows up under its method name instead of being misread.
      events.push_back(r.method == "system.notify" && r.params.size() == 2 ? r.params[1].bytes : r.method);
    }
    return events;
  }

  test_support::LogCapture log_;
  std::shared_ptr<pemu::Service> service_ = pemu::Service::Create(nullptr, Json::Value());
  // Table tests replace this with a fresh peer for each case; Events() reads whichever one is
  // current.
  std::shared_ptr<TestPeer> peer_ = std::make_shared<TestPeer>();
  utils::PropertyMap services_;
};

// ---------------------------------------------------------------- processor

TEST_F(PemuTest, ProcessorNeedsTheServiceAndAnEndpoint) {
  utils::PropertyMap none;
  EXPECT_FALSE(vs_attach_utils::CreatePemuProcessor("pemu://device", none));
  utils::PropertyMap wrongType;
  wrongType.Set("pemuService", std::string("service"));
  EXPECT_FALSE(vs_attach_utils::CreatePemuProcessor("pemu://device", wrongType));
  utils::PropertyMap empty;
  empty.Set("pemuService", std::shared_ptr<pemu::Service>());
  EXPECT_FALSE(vs_attach_utils::CreatePemuProcessor("pemu://device", empty));
  EXPECT_FALSE(vs_attach_utils::CreatePemuProcessor("pemu://other", services_));
  EXPECT_FALSE(vs_attach_utils::CreatePemuProcessor("no url", services_));
  // Success must add no record, or the count of five below breaks; creating a processor also sends
  // nothing to the peer.
  EXPECT_TRUE(vs_attach_utils::CreatePemuProcessor("pemu://device", services_));
  const auto records = log_.Messages("attach_pemu");
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0], "CreatePemuProcessor: exception: no pemu service was provided");
  EXPECT_EQ(records[3], "CreatePemuProcessor: exception: failed to create pemu endpoint for url: pemu://other");
  EXPECT_TRUE(peer_->Requests().empty());
}

TEST_F(PemuTest, EventsOfEachOperation) {
  Json::Value account = AccountToJson(korvane_rest::attach::Account{77, "pw", "Home", "me@x"});
  // A default account means the device is no longer attached: it is still saved, which overwrites
  // the stored one, but then reported as a failure.
  Json::Value forgotten = AccountToJson(korvane_rest::attach::Account{});
  struct Case {
    const char* name;
    std::function<void(Processor&)> call;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"connecting", [](Processor& p) { p.OnConnecting(false); }, {"bind.started"}},
      {"not attached: uin", [](Processor& p) { p.OnNotAttached("uin"); }, {"bind.failed"}},
      {"not attached: mac", [](Processor& p) { p.OnNotAttached("mac"); }, {"bind.failed"}},
      {"not attached: token", [](Processor& p) { p.OnNotAttached("token"); }, {"bind.token.failed", "bind.failed"}},
      {"not attached: other reasons",
       [](Processor& p) {
         // Reasons are compared exactly, case included, so "Token" sends nothing although "token"
         // sends two events.
         p.OnNotAttached("qrcode");
         p.OnNotAttached("");
         p.OnNotAttached("Token");
       },
       {}},
      {"account forgotten", [&](Processor& p) { p.UpdateAccount(forgotten); }, {"persistent_data.set", "bind.failed"}},
      {"new account by token",
       [&](Processor& p) {
         // The flag given to OnConnecting is kept until the account arrives: true adds
         // "bind.token.ok" ahead of "bind.ok", false leaves it out.
         p.OnConnecting(true);
         p.UpdateAccount(account);
       },
       {"bind.started", "persistent_data.set", "bind.token.ok", "bind.ok"}},
      {"new account by hardware",
       [&](Processor& p) {
         p.OnConnecting(false);
         p.UpdateAccount(account);
       },
       {"bind.started", "persistent_data.set", "bind.ok"}},
      {"account not an object",
       [](Processor& p) {
         // Neither value is an object, so the call stops before anything is saved or announced.
         p.UpdateAccount(Json::Value(Json::arrayValue));
         p.UpdateAccount(Json::Value());
       },
       {}},
      {"still valid", [](Processor& p) { p.AccountStillValid(); }, {"bind.ok"}},
      {"waiting for a QR code", [](Processor& p) { p.WaitQrCode(); }, {"qr.wait"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new peer must be registered before the processor is created, and it starts with an empty
    // request list, so Events() shows this case alone.
    peer_ = std::make_shared<TestPeer>();
    service_->AddPeer("pemu://device", peer_);
    auto processor = vs_attach_utils::CreatePemuProcessor("pemu://device", services_);
    ASSERT_TRUE(processor);
    c.call(*processor);
    EXPECT_EQ(Events(), c.events);
  }

  // Methods, parameter order and types, and the delivery options.
  peer_ = std::make_shared<TestPeer>();
  service_->AddPeer("pemu://device", peer_);
  auto processor = vs_attach_utils::CreatePemuProcessor("pemu://device", services_);
  // No OnConnecting came before, so the token event is absent and exactly two requests go out: the
  // save and "bind.ok".
  processor->UpdateAccount(account);
  const auto sent = peer_->Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "persistent_data.set");
  ASSERT_EQ(sent[0].params.size(), 1u);
  EXPECT_EQ(sent[0].params[0].name, "data");
  EXPECT_EQ(sent[0].params[0].type, msgpack::type::BIN);
  // The account travels as JSON text in a binary parameter. FastWriter ends its text with a
  // newline, so the expected bytes come from the same writer rather than from a literal.
  EXPECT_EQ(sent[0].params[0].bytes, Json::FastWriter().write(account));
  EXPECT_EQ(sent[1].method, "system.notify");
  ASSERT_EQ(sent[1].params.size(), 2u);
  EXPECT_EQ(sent[1].params[0].name, "target");
  EXPECT_EQ(sent[1].params[0].type, msgpack::type::STR);
  EXPECT_EQ(sent[1].params[0].bytes, "");
  EXPECT_EQ(sent[1].params[1].name, "name");
  EXPECT_EQ(sent[1].params[1].type, msgpack::type::STR);
  for (const auto& r : sent) {
    // Both kinds of request share these options; the snapshot requests tested further down use
    // priority 0 instead.
    EXPECT_EQ(r.mode, 2);
    EXPECT_EQ(r.priority, 1);
  }
}

TEST_F(PemuTest, QrTexts) {
  struct Case {
    const char* name;
    std::string text;
    Reply wifi;
    bool accepted;
    std::string token;
    std::vector<std::string> events;
  };
  // As used in these tests, the Reply fields say in turn whether the request can be sent, whether
  // its answer is held back, the status, and the packed records delivered.
  const Reply ok;
  const Reply accepted{true, false, pemu::kStatusAccepted, {}};
  const std::vector<std::string> discarded = {"qr.discarded"};
  // A valid text is a JSON array that starts with three strings: token, network name and password.
  // Further entries are ignored and the token may be empty. Anything else is discarded before the
  // Wi-Fi set-up. "qr.accepted" is announced before the set-up is tried, so a failed set-up shows
  // both that event and "bind.failed", and the token is not returned.
  const std::vector<Case> cases = {
      {"object", R"({"a": "b", "c": "d", "e": "f"})", ok, false, "", discarded},
      {"two strings", R"(["t", "ssid"])", ok, false, "", discarded},
      {"third a number", R"(["t", "ssid", 5])", ok, false, "", discarded},
      {"not JSON", "WIFI:S:home;;", ok, false, "", discarded},
      {"token and Wi-Fi", R"(["tok", "home", "secret"])", ok, true, "tok", {"qr.accepted", "wireless.setup"}},
      {"four strings", R"(["tok", "home", "secret", "more"])", ok, true, "tok", {"qr.accepted", "wireless.setup"}},
      {"Wi-Fi only", R"(["", "home", "secret"])", ok, true, "", {"qr.accepted", "wireless.setup"}},
      {"set-up accepted without answer",
       R"(["tok", "home", "secret"])",
       accepted,
       true,
       "tok",
       {"qr.accepted", "wireless.setup"}},
      {"set-up failed",
       R"(["tok", "home", "secret"])",
       Reply{true, false, 5, {}},
       false,
       "",
       {"qr.accepted", "wireless.setup", "bind.failed"}},
      {"set-up timed out",
       R"(["tok", "home", "secret"])",
       Reply{true, false, pemu::kStatusTimeout, {}},
       false,
       "",
       {"qr.accepted", "wireless.setup", "bind.failed"}},
      {"set-up refused",
       R"(["tok", "home", "secret"])",
       Reply{false, false, 0, {}},
       false,
       "",
       {"qr.accepted", "wireless.setup", "bind.failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_ = std::make_shared<TestPeer>();
    // The answer must be in place before HandleQrCode, whose result already depends on the outcome
    // of the set-up.
    peer_->On("wireless.setup", c.wifi);
    service_->AddPeer("pemu://device", peer_);
    auto processor = vs_attach_utils::CreatePemuProcessor("pemu://device", services_);
    const QrResult result = processor->HandleQrCode(c.text);
    EXPECT_EQ(result.accepted, c.accepted);
    EXPECT_EQ(result.token, c.token);
    EXPECT_EQ(Events(), c.events);
    for (const RecordedRequest& r : peer_->Requests()) {
      // Discarded texts send no such request, so for them the loop checks nothing; the cases that
      // get here share the same network name and password.
      if (r.method != "wireless.setup") continue;
      ASSERT_EQ(r.params.size(), 3u);
      const std::vector<std::string> names = {r.params[0].name, r.params[1].name, r.params[2].name};
      EXPECT_EQ(names, (std::vector<std::string>{"ssid", "security", "password"}));
      EXPECT_EQ(r.params[0].bytes, "home");
      // This value is not part of the QR text; the processor supplies it.
      EXPECT_EQ(r.params[1].bytes, "auto");
      EXPECT_EQ(r.params[2].bytes, "secret");
      for (const Param& p : r.params) EXPECT_EQ(p.type, msgpack::type::STR);
    }
  }
  // The log is not cleared between cases, so these look for single records among those of the
  // whole table.
  const auto records = log_.Messages("attach_pemu");
  EXPECT_TRUE(Has(records, "HandleQrCode: bad data format"));
  EXPECT_TRUE(Has(records, "HandleQrCode: setup wi-fi error 5"));
  EXPECT_TRUE(Has(records, "HandleQrCode: setup wi-fi error " + std::to_string(pemu::kStatusTimeout)));
  EXPECT_TRUE(Has(records, "HandleQrCode: failed to create request"));
}

TEST_F(PemuTest, PeerErrorsEndTheOperation) {
  // Here the request goes out and the peer answers with an error, which becomes an exception; a
  // request that cannot be sent, tried further down, is merely logged.
  peer_->On("persistent_data.set", Reply{true, false, 7, {}});
  auto processor = vs_attach_utils::CreatePemuProcessor("pemu://device", services_);
  const Json::Value account = AccountToJson(korvane_rest::attach::Account{77, "pw", "", ""});
  // The catch gives access to the message. FAIL() leaves the test at once if nothing was thrown.
  try {
    processor->UpdateAccount(account);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "PemuProcessor: persistent_data.set: error 7");
  }
  // The exception cuts the operation short, so no "bind." event follows the failed save.
  EXPECT_EQ(Events(), std::vector<std::string>{"persistent_data.set"});
  EXPECT_TRUE(Has(log_.Messages("attach_pemu"), "WaitReply: persistent_data.set: error 7"));

  // A notification that cannot be sent is dropped; the operation goes on.
  peer_->On("persistent_data.set", Reply{false, false, 0, {}});
  // The first notification is refused and the later ones get a default answer, so just
  // "bind.started" is lost.
  peer_->OnSequence("system.notify", {Reply{false, false, 0, {}}, Reply()});
  processor->OnConnecting(true);
  processor->UpdateAccount(account);
  EXPECT_TRUE(Has(log_.Messages("attach_pemu"), "Notify: failed to send system.notify with message: bind.started"));
  EXPECT_TRUE(Has(log_.Messages("attach_pemu"), "SavePersistentData: failed to send persistent_data.set"));
  const auto events = Events();
  // The list still holds the save from the first half, so the last two entries are compared.
  // "bind.token.ok" among them shows that the connecting flag was kept although its notification
  // was lost.
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"bind.token.ok", "bind.ok"}));
}

// ---------------------------------------------------------------- QR task

// The snapshots handed over, and what to answer.
class Pictures {
 public:
  // The nth snapshot gets the nth answer, and the last answer repeats: {false} refuses forever,
  // {false, false, false, true} accepts from the fourth on. The list must not be empty, because
  // the index is its size minus one at most.
  explicit Pictures(std::vector<bool> answers = {true}) : answers_(std::move(answers)) {}
  QrTask::Handler Handler() {
    // The handler keeps a pointer to this object, so a Pictures must outlive the task that uses
    // it. Tests declare it before the task, and locals are destroyed in reverse order.
    return [this](const QrData& data) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The bytes are copied into a string, so the check can run after the handler has returned.
      // Adding the entry first also makes seen_.size() at least 1 for the index below.
      seen_.push_back({std::string(reinterpret_cast<const char*>(data.data), data.size), data.format});
      changed_.notify_all();
      // A bool, not the vector's proxy: nothing of this object is read once
      // the lock is gone.
      const bool accept = answers_[std::min(seen_.size(), answers_.size()) - 1];
      return accept;
    };
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Snapshots that came before the call count too, as the condition is tested first. After ten
    // seconds without enough of them the result is false, so a stuck task fails the test instead
    // of hanging it.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= count; });
  }
  std::vector<std::pair<std::string, int>> Seen() {
    // Returns a copy, since the handler may add to the list from another thread while the caller
    // compares it.
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> answers_;
  std::vector<std::pair<std::string, int>> seen_;
};

std::string Info(const char* codec) {
  Json::Value data;
  data["type"] = "v_info";
  // A null codec leaves the key out altogether, which is a different case from a codec that is not
  // recognized.
  if (codec) data["codec"] = codec;
  Json::Value top;
  top["data"] = data;
  return Pack(top);
}

std::string Video(const std::string& bytes) {
  Json::Value data;
  data["type"] = "video";
  data["payload"]["$bin"] = bytes;
  Json::Value top;
  top["data"] = data;
  return Pack(top);
}

class PemuQrTaskTest : public PemuTest {
 protected:
  // The limit of 10 is the largest picture size in bytes that is passed on; the size test below
  // relies on it. The result is null when the task cannot be created.
  std::unique_ptr<QrTask> Start(const std::string& url = "pemu://device/cam?target=front", std::size_t limit = 10) {
    return vs_attach_utils::CreatePemuQrTask(QrTask::Params{url, limit}, pictures_.Handler(), services_);
  }
  Pictures pictures_;
};

TEST_F(PemuQrTaskTest, SnapshotRequestNamesTheTarget) {
  peer_->On("snapshot", Reply{true, false, 0, {Video("x")}});
  std::vector<std::unique_ptr<QrTask>> tasks;
  // The first URL names a target in its query and the second has none, which must send an empty
  // target rather than drop the parameter.
  for (const char* url : {"pemu://device/cam?target=front", "pemu://device"}) {
    tasks.push_back(Start(url));
    ASSERT_TRUE(tasks.back()) << url;
    // Waiting for this task's request before starting the next keeps the recorded requests in the
    // order of the URLs.
    ASSERT_TRUE(peer_->WaitForRequests(tasks.size()));
  }
  // The fixture's handler accepts the first picture, so neither task polls again and the count
  // stays at two.
  ASSERT_TRUE(pictures_.WaitFor(2));
  const auto requests = peer_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const RecordedRequest& r = requests[i];
    EXPECT_EQ(r.method, "snapshot");
    EXPECT_EQ(r.mode, 2);
    EXPECT_EQ(r.priority, 0);
    ASSERT_EQ(r.params.size(), 3u);
    EXPECT_EQ(r.params[0].name, "target");
    EXPECT_EQ(r.params[0].type, msgpack::type::STR);
    EXPECT_EQ(r.params[0].bytes, i == 0 ? "front" : "");
    EXPECT_EQ(r.params[1].name, "profile");
    EXPECT_EQ(r.params[1].type, msgpack::type::STR);
    EXPECT_EQ(r.params[1].bytes, "qr");
    EXPECT_EQ(r.params[2].name, "buffer_time");
    EXPECT_EQ(r.params[2].type, msgpack::type::POSITIVE_INTEGER);
    EXPECT_EQ(r.params[2].integer, 0);
  }
}

TEST_F(PemuQrTaskTest, StreamInformationGivesTheFormat) {
  // One reply per round. The format must come from the same answer as the picture: after the
  // "text" round, "h264" gives unknown again, and so does information without a codec.
  peer_->OnSequence(
      "snapshot", {Reply{true, false, 0, {Video("a")}}, Reply{true, false, 0, {Info("jpeg"), Video("b")}},
                   Reply{true, false, 0, {Info("text"), Video("c")}}, Reply{true, false, 0, {Info("h264"), Video("d")}},
                   Reply{true, false, 0, {Info(nullptr), Video("e")}}});
  // Refusing each picture is what makes the task ask again; the fixture's own handler would accept
  // the first and end the polling.
  Pictures pictures({false});
  auto task = vs_attach_utils::CreatePemuQrTask(QrTask::Params{"pemu://device", 10}, pictures.Handler(), services_);
  for (std::size_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(pictures.WaitFor(i));
    // The next round is scheduled after the handler has refused, so seeing the picture is not
    // enough: firing too early would find no call.
    ASSERT_TRUE(peer_->WaitForDelayedCalls(i));
    // The fifth call stays unfired because the sequence has no sixth reply.
    if (i < 5) {
      EXPECT_TRUE(peer_->FireDelayedCall());
    }
  }
  const std::vector<std::pair<std::string, int>> expected = {{"a", QrData::kUnknown},
                                                             {"b", QrData::kJpeg},
                                                             {"c", QrData::kText},
                                                             {"d", QrData::kUnknown},
                                                             {"e", QrData::kUnknown}};
  EXPECT_EQ(pictures.Seen(), expected);
  EXPECT_EQ(peer_->DelayedCalls(), std::vector<int>(5, 1000));
}

TEST_F(PemuQrTaskTest, PicturesOverTheLimitAreDroppedAndPollingGoesOn) {
  // The first picture has 11 bytes, one over the limit, and the second exactly 10, which shows
  // that the limit itself is still allowed.
  peer_->OnSequence("snapshot",
                    {Reply{true, false, 0, {Video("12345678901")}}, Reply{true, false, 0, {Video("1234567890")}}});
  auto task = Start();
  ASSERT_TRUE(peer_->WaitForDelayedCalls(1));
  // The delayed call is scheduled once the first answer has been dealt with, so an empty list here
  // means dropped, not late.
  EXPECT_TRUE(pictures_.Seen().empty());
  EXPECT_TRUE(Has(log_.Messages("attach_pemu"),
                  "<PemuQrTask> OnVideoGetResponse: snapshot: snapshot size exceeds the limit: 11"));
  EXPECT_TRUE(peer_->FireDelayedCall());
  ASSERT_TRUE(pictures_.WaitFor(1));
  EXPECT_EQ(pictures_.Seen()[0].first, "1234567890");
}

TEST_F(PemuQrTaskTest, ThreeRefusalsThenAcceptanceMakeFourRequests) {
  peer_->On("snapshot", Reply{true, false, 0, {Video("qr")}});
  // Own answers, so that the fourth picture ends the task.
  Pictures pictures({false, false, false, true});
  auto task = vs_attach_utils::CreatePemuQrTask(QrTask::Params{"pemu://device", 10}, pictures.Handler(), services_);
  for (std::size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(peer_->WaitForDelayedCalls(i));
    EXPECT_EQ(peer_->Requests().size(), i);  // the next waits for its delay
    EXPECT_TRUE(peer_->FireDelayedCall());
  }
  ASSERT_TRUE(pictures.WaitFor(4));
  // Destroying the task before counting rules out a request that would still be on its way.
  task.reset();
  EXPECT_EQ(peer_->Requests().size(), 4u);
  // Three delays for four requests: the first request is sent at creation, and acceptance
  // schedules nothing.
  EXPECT_EQ(peer_->DelayedCalls(), std::vector<int>(3, 1000));
}

TEST_F(PemuQrTaskTest, CancelAndWaitStopForGood) {
  peer_->On("snapshot", Reply{true, false, 0, {Video("qr")}});
  // A refusal leaves one delayed call pending, which is the state to cancel from.
  Pictures pictures({false});
  auto task = vs_attach_utils::CreatePemuQrTask(QrTask::Params{"pemu://device", 10}, pictures.Handler(), services_);
  ASSERT_TRUE(peer_->WaitForDelayedCalls(1));
  task->Cancel();
  task->Wait();
  // Cancelling again after the task has stopped must be harmless, and so must the second Wait
  // below.
  task->Cancel();
  EXPECT_TRUE(peer_->FireDelayedCall());  // scheduled before: does nothing now
  task->Wait();
  task.reset();
  EXPECT_EQ(peer_->Requests().size(), 1u);

  // Wait alone stops it the same way, also while a request is in flight.
  peer_->On("snapshot", Reply{true, true, 0, {}});
  auto waiting = vs_attach_utils::CreatePemuQrTask(QrTask::Params{"pemu://device", 10}, pictures.Handler(), services_);
  waiting->Wait();
  waiting.reset();
  // The peer is shared by both tasks: one request from the first and one from this one.
  EXPECT_EQ(peer_->Requests().size(), 2u);
}

TEST_F(PemuQrTaskTest, ErrorsAndBrokenAnswers) {
  // The two failures are treated differently: an error status is logged and polled again after the
  // delay, while a string in place of the map stops the polling.
  peer_->OnSequence("snapshot", {Reply{true, false, 5, {}}, Reply{true, false, 0, {Pack(Json::Value("no map"))}},
                                 Reply{false, false, 0, {}}});
  auto task = Start();
  ASSERT_TRUE(peer_->WaitForDelayedCalls(1));
  EXPECT_TRUE(Has(log_.Messages("attach_pemu"), "<PemuQrTask> OnVideoGetResponse: snapshot: error: 5"));
  // An answer without the data map is an error of the answer: logged by the
  // client, nothing scheduled.
  EXPECT_TRUE(peer_->FireDelayedCall());
  ASSERT_TRUE(peer_->WaitForRequests(2));
  // The first record is the error status and the second the failed handler. Waiting for both makes
  // sure the broken answer has been processed before the checks that nothing followed it.
  ASSERT_TRUE(log_.WaitForRecords(2));
  EXPECT_TRUE(log_.Contains("snapshot: response handler failed"));
  EXPECT_EQ(peer_->DelayedCalls().size(), 1u);
  EXPECT_TRUE(pictures_.Seen().empty());
  task.reset();

  // A follow-up request that cannot be created ends the task for good.
  peer_->OnSequence("snapshot", {Reply{true, false, 5, {}}, Reply{false, false, 0, {}}});
  auto stopping = Start();
  // The peer's count runs on from the first task, so 2 means one delay for each task.
  ASSERT_TRUE(peer_->WaitForDelayedCalls(2));
  // The request is refused while this call runs, so the record can be checked right after it
  // without waiting.
  EXPECT_TRUE(peer_->FireDelayedCall());
  EXPECT_TRUE(Has(log_.Messages("attach_pemu"), "<PemuQrTask> StartNextRequest: failed to create request"));
  // Still two: unlike an error status, a refused request schedules no further try.
  EXPECT_EQ(peer_->DelayedCalls().size(), 2u);
}

TEST_F(PemuQrTaskTest, CreationFailures) {
  utils::PropertyMap none;
  EXPECT_FALSE(vs_attach_utils::CreatePemuQrTask(QrTask::Params{"pemu://device", 10}, pictures_.Handler(), none));
  // The first request belongs to creation itself, so a refusal there gives no task at all instead
  // of one that stops later.
  peer_->On("snapshot", Reply{false, false, 0, {}});
  EXPECT_FALSE(Start());
  const auto records = log_.Messages("attach_pemu");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "CreatePemuQrTask: exception: no pemu service was provided");
  EXPECT_EQ(records[1], "CreatePemuQrTask: exception: failed to create request");
}

}  // namespace
