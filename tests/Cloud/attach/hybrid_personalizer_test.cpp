#include "attach/hybrid_personalizer.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "attach_test_util.h"
#include "fake_attach_task.h"
#include "fake_clock.h"
#include "http_test_server.h"
#include "platform/pemu/testing.h"
#include "platform/vscore/utils/signals.h"

namespace {

using korvane_rest::attach::Account;
using test_support::FakeCloudServer;
using vs_attach_utils::HybridPersonalizer;
using vs_attach_utils::Processor;
using vs_attach_utils::QrData;
using vs_attach_utils::QrResult;
using vs_attach_utils::QrTask;
using vs_attach_utils::Result;
using vs_attach_utils::TaskCollector;
using namespace attach_test;

const Account kNew{77, "new-pw", "Home", "me@mail.test"};

// Records every call as text and answers QR codes from a script.
class FakeProcessor : public Processor {
 public:
  struct Shared {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<QrResult> verdicts;  // in turn; the last repeats
    std::size_t next = 0;
  };
  explicit FakeProcessor(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void OnConnecting(bool byToken) override {
    Record(std::string("OnConnecting(") + (byToken ? "true" : "false") + ")");
  }
  void OnNotAttached(const std::string& reason) override { Record("OnNotAttached(" + reason + ")"); }
  void UpdateAccount(const Json::Value& account) override {
    Record("UpdateAccount(" + account["uin"].asString() + ")");
  }
  void AccountStillValid() override { Record("AccountStillValid"); }
  void WaitQrCode() override { Record("WaitQrCode"); }
  QrResult HandleQrCode(const std::string& text) override {
    Record("HandleQrCode(" + text + ")");
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->verdicts.empty()) return QrResult{};
    return shared_->verdicts[std::min(shared_->next++, shared_->verdicts.size() - 1)];
  }

 private:
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->calls.push_back(call);
  }
  std::shared_ptr<Shared> shared_;
};

// QR tasks whose snapshots the test hands over itself.
class FakeQrTasks {
 public:
  struct Made {
    QrTask::Params params;
    QrTask::Handler handler;
    std::shared_ptr<bool> alive;
  };

  vs_attach_utils::QrTaskFactory Factory() {
    return [this](const QrTask::Params& params, const QrTask::Handler& handler,
                  const utils::PropertyMap&) -> std::unique_ptr<QrTask> {
      auto alive = std::make_shared<bool>(true);
      std::lock_guard<std::mutex> lock(mutex_);
      made_.push_back(Made{params, handler, alive});
      changed_.notify_all();
      return std::make_unique<Task>(alive);
    };
  }
  bool WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return made_.size() >= count; });
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_.size();
  }
  Made Get(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_.at(index);
  }
  // Shows the task a snapshot holding the text; the handler's answer.
  bool Show(std::size_t index, const std::string& text) {
    const QrData data{reinterpret_cast<const unsigned char*>(text.data()), text.size(), QrData::kText};
    return Get(index).handler(data);
  }

 private:
  class Task : public QrTask {
   public:
    explicit Task(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    ~Task() override { *alive_ = false; }
    void Cancel() override {}
    void Wait() override {}

   private:
    std::shared_ptr<bool> alive_;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Made> made_;
};

// The decoder of the tests: the snapshot is the code's text.
vs_attach_utils::QrDecoderFactory TextDecoder() {
  return [](const vs_attach_utils::QrOptions&) {
    return [](const QrData& data) { return std::string(reinterpret_cast<const char*>(data.data), data.size); };
  };
}

class HybridTest : public ::testing::Test {
 protected:
  // A personalizer on the fakes; withProcessor false: the factory gives none.
  std::unique_ptr<HybridPersonalizer> Make(const std::string& config, std::int64_t uin = 0, bool withProcessor = true) {
    korvane_rest::attach::Settings settings;
    settings.hwId = "hw-1";
    auto personalizer =
        std::make_unique<HybridPersonalizer>(settings, Server(uin, uin ? "pw" : "", "stale-login"), ParseJson(config),
                                             collector_, false, utils::PropertyMap());
    personalizer->SetAttachTaskFactory(tasks_.Factory());
    personalizer->SetQrTaskFactory(qrTasks_.Factory());
    personalizer->SetQrDecoderFactory(TextDecoder());
    personalizer->SetProcessorFactory([this, withProcessor](const Json::Value&, const utils::PropertyMap&) {
      return withProcessor ? std::make_unique<FakeProcessor>(processor_) : nullptr;
    });
    return personalizer;
  }
  // Runs the personalizer on a thread of its own.
  std::future<Result> Start(HybridPersonalizer& personalizer) {
    return std::async(std::launch::async, [&] { return personalizer.Personalize(); });
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(processor_->mutex);
    return processor_->calls;
  }

  test_support::LogCapture log_;
  test_support::FakeClock clock_;
  std::shared_ptr<TaskCollector> collector_ = std::make_shared<TaskCollector>();
  FakeAttachTasks tasks_;  // tests that script results install their own
  FakeQrTasks qrTasks_;
  std::shared_ptr<FakeProcessor::Shared> processor_ = std::make_shared<FakeProcessor::Shared>();
};

TEST_F(HybridTest, StoredAccountConfirmed) {
  FakeAttachTasks confirmed({Result{0, std::nullopt}});
  auto personalizer = Make(R"({"processor": {}})", 42);
  personalizer->SetAttachTaskFactory(confirmed.Factory());
  const Result result = personalizer->Personalize();
  EXPECT_EQ(result.code, 0);
  EXPECT_FALSE(result.account);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnConnecting(false)", "AccountStillValid"}));
  ASSERT_EQ(confirmed.Count(), 1u);
  EXPECT_EQ(confirmed.Task(0)->timeoutMs, 0);
  EXPECT_EQ(confirmed.Task(0)->server.uin, 42);
  EXPECT_EQ(confirmed.Task(0)->server.login, "");
}

TEST_F(HybridTest, StoredAccountInvalidThenANewOneOrNone) {
  {
    FakeAttachTasks script({Result{1, std::nullopt}, Result{0, kNew}});
    auto personalizer = Make("{}", 42);
    personalizer->SetAttachTaskFactory(script.Factory());
    const Result result = personalizer->Personalize();
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.account, kNew);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OnConnecting(false)", "UpdateAccount(0)", "OnNotAttached()",
                                                 "UpdateAccount(77)"}));
    // The search for a new account starts without the forgotten one.
    EXPECT_EQ(script.Task(1)->server.uin, 0);
    EXPECT_EQ(script.Task(1)->server.password, "");
  }
  processor_->calls.clear();
  {
    FakeAttachTasks script({Result{1, std::nullopt}, Result{1, std::nullopt}});
    auto personalizer = Make("{}", 42);
    personalizer->SetAttachTaskFactory(script.Factory());
    const Result result = personalizer->Personalize();
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.account, Account());
  }
  {
    FakeAttachTasks script({Result{3, std::nullopt}});
    auto personalizer = Make("{}", 42);
    personalizer->SetAttachTaskFactory(script.Factory());
    EXPECT_EQ(personalizer->Personalize().code, 2);
    EXPECT_TRUE(Has(log_.Messages("attach"), "WaitForAttachFinish: failed to attach: 3"));
  }
}

TEST_F(HybridTest, OneShot) {
  struct Case {
    const char* name;
    std::string config;
    Result taskResult;
    int code;
    std::string login;
    int timeoutMs;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"token refused",
       R"({"oneShot": true, "token": "tok"})",
       Result{1, std::nullopt},
       1,
       "tok",
       32000,
       {"OnNotAttached()", "OnConnecting(true)", "OnNotAttached(token)"}},
      {"token linked",
       R"({"oneShot": true, "token": "tok"})",
       Result{0, kNew},
       0,
       "tok",
       32000,
       {"OnNotAttached()", "OnConnecting(true)", "UpdateAccount(77)"}},
      {"empty token: hardware identity",
       R"({"oneShot": true, "token": ""})",
       Result{2, std::nullopt},
       2,
       "",
       0,
       {"OnNotAttached()", "OnConnecting(false)", "OnNotAttached(mac)"}},
      {"token not a text",
       R"({"oneShot": true, "token": 5})",
       Result{1, std::nullopt},
       1,
       "",
       0,
       {"OnNotAttached()", "OnConnecting(false)", "OnNotAttached(mac)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processor_->calls.clear();
    FakeAttachTasks script({c.taskResult});
    auto personalizer = Make(c.config);
    personalizer->SetAttachTaskFactory(script.Factory());
    EXPECT_EQ(personalizer->Run(), c.code);
    ASSERT_EQ(script.Count(), 1u);
    EXPECT_EQ(script.Task(0)->server.login, c.login);
    EXPECT_EQ(script.Task(0)->server.name, "");
    EXPECT_EQ(script.Task(0)->timeoutMs, c.timeoutMs);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(qrTasks_.Count(), 0u);
  }
}

TEST_F(HybridTest, ConfigurationAmendsTheHardwareIdentity) {
  FakeAttachTasks script({Result{0, kNew}});
  auto personalizer = Make(R"({"oneShot": true, "iface": "eth7", "deviceId": "dev-9", "macAddr": "", "qrcode": 5})");
  personalizer->SetAttachTaskFactory(script.Factory());
  EXPECT_EQ(personalizer->Run(), 0);
  EXPECT_EQ(script.Task(0)->settings.iface, "eth7");
  EXPECT_EQ(script.Task(0)->settings.hwId, "dev-9");
  EXPECT_EQ(script.Task(0)->settings.macAddress, "");

  auto broken = Make("[1, 2]");
  EXPECT_THROW(broken->Run(), Json::Exception);
}

TEST_F(HybridTest, QrCodeWithoutTokenIsIgnoredForTheQuietPeriod) {
  processor_->verdicts = {QrResult{true, ""}};
  auto personalizer = Make(R"({"qrcode": {"snapshotUrl": "http://127.0.0.1:1/snap.jpg",
                                          "downscale": 2}})");
  auto result = Start(*personalizer);
  ASSERT_TRUE(qrTasks_.WaitForCount(1));
  ASSERT_TRUE(tasks_.WaitForCount(1));
  EXPECT_EQ(qrTasks_.Get(0).params.snapshotUrl, "http://127.0.0.1:1/snap.jpg");
  EXPECT_EQ(qrTasks_.Get(0).params.maxSnapshotSize, 2097152u);
  EXPECT_FALSE(qrTasks_.Show(0, ""));  // nothing readable
  EXPECT_TRUE(qrTasks_.Show(0, "WIFI:home"));

  // The hardware attempt went to the collector; a new one and a new QR task
  // with the code as the last one started.
  ASSERT_TRUE(qrTasks_.WaitForCount(2));
  ASSERT_TRUE(tasks_.WaitForCount(2));
  EXPECT_TRUE(tasks_.Task(0)->Canceled());
  EXPECT_FALSE(*qrTasks_.Get(0).alive);
  EXPECT_FALSE(qrTasks_.Show(1, "WIFI:home"));
  EXPECT_TRUE(Has(log_.Messages("attach"), "HandleQrData: qrcode is not changed and not expired"));
  clock_.Advance(4999);
  EXPECT_FALSE(qrTasks_.Show(1, "WIFI:home"));
  clock_.Advance(1);
  EXPECT_TRUE(qrTasks_.Show(1, "WIFI:home"));
  ASSERT_TRUE(qrTasks_.WaitForCount(3));
  ASSERT_TRUE(tasks_.WaitForCount(3));
  // A different code is taken at once.
  EXPECT_TRUE(qrTasks_.Show(2, "WIFI:office"));
  ASSERT_TRUE(tasks_.WaitForCount(4));

  tasks_.Task(3)->Finish(Result{0, kNew});
  const Result r = result.get();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.account, kNew);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnNotAttached()", "WaitQrCode", "HandleQrCode(WIFI:home)", "WaitQrCode",
                                               "HandleQrCode(WIFI:home)", "WaitQrCode", "HandleQrCode(WIFI:office)",
                                               "WaitQrCode", "UpdateAccount(77)"}));
  EXPECT_TRUE(Has(log_.Messages("attach"), "HandleQrData: failed to parse qr code"));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(tasks_.Task(i)->server.login, "");
}

TEST_F(HybridTest, QrCodeWithTokenReplacesTheHardwareAttempt) {
  processor_->verdicts = {QrResult{true, "tok"}, QrResult{false, "ignored"}};
  auto personalizer = Make(R"({"qrcode": {"snapshotUrl": "http://127.0.0.1:1/snap.jpg"}})");
  auto result = Start(*personalizer);
  ASSERT_TRUE(qrTasks_.WaitForCount(1));
  ASSERT_TRUE(tasks_.WaitForCount(1));
  EXPECT_TRUE(qrTasks_.Show(0, "code-with-token"));
  ASSERT_TRUE(tasks_.WaitForCount(2));
  EXPECT_EQ(tasks_.Task(1)->server.login, "tok");
  EXPECT_EQ(tasks_.Task(1)->timeoutMs, 32000);
  EXPECT_EQ(qrTasks_.Count(), 1u);  // no QR task during a token attempt
  EXPECT_FALSE(*qrTasks_.Get(0).alive);

  // The token does not link: QR polling resumes, no new hardware attempt.
  tasks_.Task(1)->Finish(Result{1, std::nullopt});
  ASSERT_TRUE(qrTasks_.WaitForCount(2));
  // A code the processor does not accept.
  EXPECT_TRUE(qrTasks_.Show(1, "useless"));
  ASSERT_TRUE(qrTasks_.WaitForCount(3));
  EXPECT_EQ(tasks_.Count(), 2u);
  personalizer->Cancel();
  EXPECT_EQ(result.get().code, 3);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnNotAttached()", "WaitQrCode", "HandleQrCode(code-with-token)",
                                               "OnConnecting(true)", "OnNotAttached(token)", "WaitQrCode",
                                               "HandleQrCode(useless)", "OnNotAttached(qrcode)", "WaitQrCode"}));
  EXPECT_TRUE(Has(log_.Messages("attach"), "WaitQrCodeOrAttachByMac: canceled"));
}

TEST_F(HybridTest, CollectorLimitStopsNewHardwareAttempts) {
  std::vector<std::shared_ptr<FakeTaskState>> slow;
  for (int i = 0; i < 6; ++i) {
    auto state =
        std::make_shared<FakeTaskState>(korvane_rest::attach::Settings(), korvane_rest::attach::ServerSettings(), 0);
    state->IgnoreCancel();
    slow.push_back(state);
    collector_->Add(std::make_shared<FakeAttachTask>(state));
  }
  ASSERT_TRUE(slow[0]->WaitForWaitCalls(1));
  processor_->verdicts = {QrResult{true, ""}};
  auto personalizer = Make(R"({"qrcode": {"snapshotUrl": "http://127.0.0.1:1/snap.jpg"}})");
  auto result = Start(*personalizer);
  ASSERT_TRUE(qrTasks_.WaitForCount(1));
  EXPECT_TRUE(qrTasks_.Show(0, "WIFI:home"));
  ASSERT_TRUE(qrTasks_.WaitForCount(2));
  personalizer->Cancel();
  EXPECT_EQ(result.get().code, 3);
  EXPECT_EQ(tasks_.Count(), 1u);
  EXPECT_TRUE(Has(log_.Messages("attach"), "WaitQrCodeOrAttachByMac: attach tasks limit reached"));
  for (auto& state : slow) state->Finish(Result{3, std::nullopt});
}

TEST_F(HybridTest, WithoutProcessorNoNotificationsAndNoQrPath) {
  {
    FakeAttachTasks script({Result{0, kNew}});
    auto personalizer = Make(R"({"qrcode": {"snapshotUrl": "http://127.0.0.1:1/s"}})", 0, false);
    personalizer->SetAttachTaskFactory(script.Factory());
    EXPECT_EQ(personalizer->Run(), 0);
  }
  {
    FakeAttachTasks script({Result{1, std::nullopt}});
    auto personalizer = Make(R"({"qrcode": {"snapshotUrl": "http://127.0.0.1:1/s"}})", 0, false);
    personalizer->SetAttachTaskFactory(script.Factory());
    EXPECT_EQ(personalizer->Run(), 1);
    EXPECT_TRUE(Has(log_.Messages("attach"), "WaitQrCodeOrAttachByMac: attaching failed"));
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(qrTasks_.Count(), 0u);

  // Without a decoder the processor is told to wait, but no QR task starts.
  FakeAttachTasks script({Result{1, std::nullopt}});
  auto personalizer = Make(R"({"qrcode": {"snapshotUrl": "http://127.0.0.1:1/s"}})");
  personalizer->SetAttachTaskFactory(script.Factory());
  personalizer->SetQrDecoderFactory({});
  EXPECT_EQ(personalizer->Run(), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"OnNotAttached()", "WaitQrCode"}));
  EXPECT_TRUE(Has(log_.Messages("attach"), "StartQrParsingImpl: failed to create qr parser"));
  EXPECT_EQ(qrTasks_.Count(), 0u);
}

TEST_F(HybridTest, RunsOnce) {
  FakeAttachTasks script({Result{0, kNew}});
  auto personalizer = Make(R"({"oneShot": true})");
  personalizer->SetAttachTaskFactory(script.Factory());
  EXPECT_EQ(personalizer->Run(), 0);
  EXPECT_EQ(personalizer->Run(), 2);
  EXPECT_TRUE(Has(log_.Messages("attach"), "Run: second call to Run()"));
  EXPECT_EQ(script.Count(), 1u);
}

TEST_F(HybridTest, StopSignalEndsTheRunWithinAboutASecond) {
  FakeAttachTasks holding;  // the attempt runs until it is canceled
  std::promise<pthread_t> thread;
  std::promise<void> signaled;
  auto result = std::async(std::launch::async, [&] {
    utils::BlockSignals();
    thread.set_value(pthread_self());
    korvane_rest::attach::Settings settings;
    settings.hwId = "hw-1";
    HybridPersonalizer personalizer(settings, Server(0, ""), ParseJson("{}"), collector_, true, utils::PropertyMap());
    personalizer.SetAttachTaskFactory(holding.Factory());
    personalizer.SetProcessorFactory([](const Json::Value&, const utils::PropertyMap&) { return nullptr; });
    const int code = personalizer.Run();
    // Take the signal this thread kept pending, so it goes nowhere else.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    const timespec none{0, 0};
    EXPECT_EQ(sigtimedwait(&set, nullptr, &none), SIGTERM);
    utils::UnblockSignals();
    return code;
  });
  const pthread_t runner = thread.get_future().get();
  ASSERT_TRUE(holding.WaitForCount(1));
  const auto raised = std::chrono::steady_clock::now();
  ASSERT_EQ(pthread_kill(runner, SIGTERM), 0);
  EXPECT_EQ(result.get(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::seconds(3));
  // The running attempt was canceled and joined before Run returned.
  EXPECT_TRUE(holding.Task(0)->Canceled());
  EXPECT_TRUE(Has(log_.Messages("attach"), "WaitEvent: stop signal is pending"));
}

TEST_F(HybridTest, DefaultFactoriesRefuseWhatTheyCannotServe) {
  EXPECT_FALSE(vs_attach_utils::CreateProcessor(Json::Value(), utils::PropertyMap()));
  EXPECT_FALSE(vs_attach_utils::CreateProcessor(ParseJson(R"({"type": "perl"})"), utils::PropertyMap()));
  EXPECT_FALSE(vs_attach_utils::CreateProcessor(ParseJson(R"({"type": []})"), utils::PropertyMap()));
  EXPECT_FALSE(
      vs_attach_utils::CreateProcessor(ParseJson(R"({"type": "pemu", "url": "pemu://x"})"), utils::PropertyMap()));
  const auto handler = [](const QrData&) { return true; };
  EXPECT_FALSE(
      vs_attach_utils::CreateDefaultQrTask(QrTask::Params{"ftp://u:secret@cam/x", 1}, handler, utils::PropertyMap()));
  EXPECT_FALSE(vs_attach_utils::CreateDefaultQrTask(QrTask::Params{"no url", 1}, handler, utils::PropertyMap()));
  const auto records = log_.Messages("attach");
  EXPECT_TRUE(Has(records, "CreateProcessor: undef processor type: perl"));
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const std::string& r) { return r.rfind("CreateProcessor: exception: ", 0) == 0; }),
            1);
  EXPECT_TRUE(Has(records, "CreateDefaultQrTask: undefined url: ftp://u@cam/x"));
  EXPECT_TRUE(Has(records, "CreateDefaultQrTask: failed to parse qr snapshotUrl: no url"));
  EXPECT_TRUE(Has(log_.Messages("attach_pemu"), "CreatePemuProcessor: exception: no pemu service was provided"));
}

// The default factories end to end: the HTTP attach and QR tasks against a
// fake cloud and a loopback camera, the pemu processor against a test peer.
TEST_F(HybridTest, EndToEndOnTheDefaultFactories) {
  FakeCloudServer cloud;
  auto held = std::make_shared<test_support::HttpTestGate>();
  cloud.OnSequence("POST", "public/roster",
                   {FakeCloudServer::Held(FakeCloudServer::Failure(10004), held), AccountReply(77, "new-pw")});
  test_support::HttpTestServer camera;
  camera.On("/snap.jpg", test_support::HttpTestReply::Text(200, R"(["tok", "home", "secret"])", "image/jpeg"));
  auto service = pemu::Service::Create(nullptr, Json::Value());
  auto peer = std::make_shared<pemu::testing::TestPeer>();
  service->AddPeer("pemu://device", peer);
  utils::PropertyMap services;
  services.Set("pemuService", service);

  Json::Value config;
  config["processor"]["type"] = "pemu";
  config["processor"]["url"] = "pemu://device";
  config["qrcode"]["snapshotUrl"] = camera.Url("/snap.jpg");
  HybridPersonalizer personalizer(CloudSettings(cloud), Server(0, ""), config, collector_, false, services);
  personalizer.SetQrDecoderFactory(TextDecoder());
  const Result result = personalizer.Personalize();
  held->Open();
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.account, kNew);

  const auto requests = cloud.Requests();
  ASSERT_GE(requests.size(), 1u);
  std::string login;
  requests.back().form.Value("login", &login);
  EXPECT_EQ(login, "tok");
  std::vector<std::string> events;
  for (const auto& r : peer->Requests()) {
    events.push_back(r.method == "system.notify" ? r.params.at(1).bytes : r.method);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"qr.wait", "qr.accepted", "wireless.setup", "bind.started",
                                              "persistent_data.set", "bind.token.ok", "bind.ok"}));
}

}  // namespace
