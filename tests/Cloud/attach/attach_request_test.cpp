#include "attach/attach_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "attach_test_util.h"
#include "korvane_rest/errors.h"
#include "platform/vscore/utils/url.h"

namespace {

using korvane_rest::attach::Account;
using korvane_rest::attach::AttachRequest;
using test_support::FakeCloudServer;
using test_support::HttpTestGate;
using test_support::HttpTestReply;
using namespace attach_test;

class AttachRequestTest : public ::testing::Test {
 protected:
  test_support::LogCapture log_;
  FakeCloudServer cloud_;
  korvane_rest::attach::Settings settings_ = CloudSettings(cloud_);
};

TEST_F(AttachRequestTest, PostsTheFormAndReadsTheAccount) {
  cloud_.On("POST", "public/roster", AccountReply(77, "new-pw"));
  std::atomic<int> completions{0};
  int status = 0;
  AttachRequest request(settings_, Server(42, "old-pw"), [&](int error, int s, const std::string&) {
    EXPECT_EQ(error, 0);
    status = s;
    ++completions;
  });
  const Account account = request.Wait();
  EXPECT_EQ(account, (Account{77, "new-pw", "Home", "me@mail.test"}));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(status, 200);

  ASSERT_TRUE(cloud_.WaitForRequests(1));
  const auto sent = cloud_.Requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "public/roster");
  EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
  utils::StringPairList form;
  ASSERT_TRUE(utils::ParseQuery(MakeAttachForm(settings_, "hw-1", Server(42, "old-pw"), false), &form));
  EXPECT_EQ(sent.form, form);
}

TEST_F(AttachRequestTest, SecretsAreMaskedInBothLogRecords) {
  cloud_.On("POST", "public/roster", AccountReply(77, "new-pw"));
  {
    AttachRequest uinRequest(settings_, Server(42, "old-pw"), {});
    uinRequest.Wait();
  }
  {
    AttachRequest tokenRequest(settings_, Server(0, "", "attach-token"), {});
    tokenRequest.Wait();
  }
  const auto records = log_.Messages("attach_rest");
  ASSERT_EQ(records.size(), 4u);
  const std::string url = cloud_.BaseUrl() + "public/roster";
  const std::string extra = "extra=%7B%22app_version%22%3A%221.0%22%2C%22build_type%22%3A%22rel%22%7D%0A";
  EXPECT_EQ(records[0], "AttachRequest: Request to " + url + " with data:\nuin=42&password=%2A%2A%2A%2A%2A&mac=hw-1&" +
                            extra + "&deviceId=hw-1");
  EXPECT_EQ(records[1],
            "OnMessageComplete: Cloud response:\n{\"response\":{\"email\":\"me@mail.test\","
            "\"name\":\"Home\",\"password\":\"*****\",\"uin\":77},\"success\":true}");
  EXPECT_EQ(records[2],
            "AttachRequest: Request to " + url + " with data:\nlogin=~login~&mac=hw-1&" + extra + "&deviceId=hw-1");
  for (const auto& record : records) {
    EXPECT_EQ(record.find("old-pw"), std::string::npos) << record;
    EXPECT_EQ(record.find("new-pw"), std::string::npos) << record;
    EXPECT_EQ(record.find("attach-token"), std::string::npos) << record;
  }
  // Only the log hides them.
  const auto sent = cloud_.Requests();
  EXPECT_TRUE(sent[0].form.Has("password"));
  std::string value;
  sent[0].form.Value("password", &value);
  EXPECT_EQ(value, "old-pw");
  sent[1].form.Value("login", &value);
  EXPECT_EQ(value, "attach-token");
}

TEST_F(AttachRequestTest, ANumericPasswordIsTakenAndMasked) {
  cloud_.On("POST", "public/roster",
            FakeCloudServer::Success(test_support::ParseJson(R"({"uin": 77, "password": 987654321012})")));
  AttachRequest request(settings_, Server(42, "old-pw"), {});
  EXPECT_EQ(request.Wait().password, "987654321012");
  const auto records = log_.Messages("attach_rest");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], R"(OnMessageComplete: Cloud response:
{"response":{"password":"*****","uin":77},"success":true})");
}

TEST_F(AttachRequestTest, InterfaceWithoutMacAddress) {
  cloud_.On("POST", "public/roster", AccountReply(77, "pw"));
  settings_.iface = "no-such-if0";
  try {
    AttachRequest request(settings_, Server(42, "pw"), {});
    FAIL() << "no error";
  } catch (const korvane_rest::Error& e) {
    EXPECT_STREQ(e.what(), "bad iface mac address");
  }
  // A login needs no MAC address.
  AttachRequest request(settings_, Server(0, "", "me@mail.test"), {});
  request.Wait();
  ASSERT_EQ(cloud_.Requests().size(), 1u);
  EXPECT_FALSE(cloud_.Requests()[0].form.Has("mac"));
}

TEST_F(AttachRequestTest, FailuresBecomeTypedErrors) {
  struct Case {
    const char* name;
    HttpTestReply reply;
    std::function<void(const std::exception&)> check;
  };
  const auto isNetwork = [](const std::exception& e) {
    EXPECT_NE(dynamic_cast<const korvane_rest::NetworkError*>(&e), nullptr) << e.what();
  };
  const std::vector<Case> cases = {
      {"200 cut short", FakeCloudServer::CutAfterHead(), isNetwork},
      {"hang-up", HttpTestReply::HangUp(), isNetwork},
      {"HTTP 503", FakeCloudServer::Status(503),
       [](const std::exception& e) {
         auto* http = dynamic_cast<const korvane_rest::HttpError*>(&e);
         ASSERT_NE(http, nullptr);
         EXPECT_EQ(http->status, 503);
       }},
      {"API error", FakeCloudServer::Failure(10004, "no such account"),
       [](const std::exception& e) {
         auto* api = dynamic_cast<const korvane_rest::ApiError*>(&e);
         ASSERT_NE(api, nullptr);
         EXPECT_EQ(api->code, 10004);
         EXPECT_EQ(api->message, "no such account");
       }},
      {"uin of the wrong kind", FakeCloudServer::Success(ParseJson(R"({"uin": "77"})")),
       [](const std::exception& e) {
         ASSERT_NE(dynamic_cast<const korvane_rest::BadDataError*>(&e), nullptr);
         EXPECT_EQ(std::string(e.what()).rfind("BadDataError: account: ", 0), 0u) << e.what();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.On("POST", "public/roster", c.reply);
    AttachRequest request(settings_, Server(42, "pw"), {});
    try {
      request.Wait();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      c.check(e);
    }
  }
}

TEST_F(AttachRequestTest, MissingMembersReadAsEmpty) {
  cloud_.On("POST", "public/roster", FakeCloudServer::Success(ParseJson(R"({"uin": 5})")));
  AttachRequest request(settings_, Server(0, ""), {});
  EXPECT_EQ(request.Wait(), (Account{5, "", "", ""}));
}

TEST_F(AttachRequestTest, CancelEndsTheRequestEarly) {
  auto gate = std::make_shared<HttpTestGate>();
  cloud_.On("POST", "public/roster", FakeCloudServer::Held(AccountReply(77, "pw"), gate));
  AttachRequest request(settings_, Server(42, "pw"), {});
  ASSERT_TRUE(gate->WaitReached());
  request.Cancel();
  EXPECT_THROW(request.Wait(), korvane_rest::NetworkError);
  gate->Open();
}

TEST_F(AttachRequestTest, DestroyingARunningRequestWaitsForIt) {
  auto gate = std::make_shared<HttpTestGate>();
  cloud_.On("POST", "public/roster", FakeCloudServer::Held(AccountReply(77, "pw"), gate));
  std::atomic<int> completions{0};
  {
    AttachRequest request(settings_, Server(42, "pw"), [&](int, int, const std::string&) { ++completions; });
    ASSERT_TRUE(gate->WaitReached());
  }
  EXPECT_EQ(completions, 1);  // called before the destructor returned, never after
  gate->Open();
}

}  // namespace
