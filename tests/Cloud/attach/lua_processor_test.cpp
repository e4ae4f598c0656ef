/*
 * Drives the Lua processor with scripts from the test data and checks which hooks ran and with
 * what arguments. Effects are seen in two ways: the hooks write lines to a notes file, and the
 * processor writes to the captured log. The fixture puts the notes path into the environment
 * before a test creates its processor; the test then makes its calls and reads both back. Wrong
 * data, script errors and missing hooks must end in a log record, not in an exception.
 */
#include "attach/lua_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attach/hybrid_personalizer.h"
#include "attach_test_util.h"
#include "env_guard.h"
#include "platform/vscore/utils/strings.h"
#include "test_paths.h"

namespace {

using vs_attach_utils::Processor;
using vs_attach_utils::QrResult;
using namespace attach_test;

class LuaProcessorTest : public ::testing::Test {
 protected:
  // What the hooks wrote, one call a line.
  std::vector<std::string> Notes() const {
    const std::string text = test_support::ReadFile(notes_);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text counts as a line once a newline closes it: "a\nb" gives just "a", since the second
    // search finds no end and stops the loop.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  std::vector<std::string> Records() const { return log_.Messages("attach"); }

  // Member order matters: the file name is built from the directory and the environment entry from
  // the file name. Destruction runs backwards, so the entry goes before the directory does.
  test_support::LogCapture log_;
  test_support::TempDir dir_;
  std::string notes_ = dir_.File("notes");
  test_support::EnvGuard env_{"TROVIX_TEST_LUA_LOG", notes_};
};

TEST_F(LuaProcessorTest, HooksGetTheEvents) {
  auto processor = vs_attach_utils::CreateLuaProcessor(test_support::DataPath("attach/hooks.lua"));
  ASSERT_TRUE(processor);
  processor->OnConnecting(true);
  processor->OnConnecting(false);
  processor->OnNotAttached("token");
  processor->OnNotAttached("");
  processor->UpdateAccount(AccountToJson(korvane_rest::attach::Account{77, "pw", "Home", "me@x"}));
  // A default account is still an object, so the hook runs; its 0 and three empty texts give the
  // line with three trailing spaces.
  processor->UpdateAccount(AccountToJson(korvane_rest::attach::Account{}));
  // Array, string and null are not objects and do not reach the hook, so eleven calls leave eight
  // notes.
  processor->UpdateAccount(Json::Value(Json::arrayValue));
  processor->UpdateAccount(Json::Value("text"));
  processor->UpdateAccount(Json::Value());
  processor->AccountStillValid();
  processor->WaitQrCode();
  EXPECT_EQ(Notes(), (std::vector<std::string>{"connecting true", "connecting false", "not_attached [token]",
                                               "not_attached []", "update_account 77 me@x Home pw",
                                               "update_account 0   ", "account_still_valid", "wait_qrcode"}));
  const auto records = Records();
  EXPECT_EQ(std::count(records.begin(), records.end(), "UpdateAccount: LuaProcessor: invalid json"), 3);
}

TEST_F(LuaProcessorTest, QrResults) {
  auto processor = vs_attach_utils::CreateLuaProcessor(test_support::DataPath("attach/hooks.lua"));
  ASSERT_TRUE(processor);
  struct Case {
    std::string text;
    bool accepted;
    std::string token;
    std::string record;  // logged, when not empty
  };
  // The text selects the hook's answer. Its results are checked one by one: a bad first one
  // refuses the code, while a bad second one merely leaves the token empty, so "true+number" is
  // still accepted. A refusal may carry a token too.
  const std::vector<Case> cases = {
      {"true", true, "", ""},
      {"true+token", true, "tok", ""},
      {"false+token", false, "tok", ""},
      {"nothing", false, "", "ConvertQrResult: LuaProcessor: empty result"},
      {"number", false, "", "ConvertQrResult: LuaProcessor: invalid type != bool"},
      {"true+number", true, "", "ConvertQrResult: LuaProcessor: invalid type != string"},
      {"three", true, "tok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Records of earlier cases would otherwise fail the exact comparison below.
    log_.Clear();
    const QrResult result = processor->HandleQrCode(c.text);
    EXPECT_EQ(result.accepted, c.accepted);
    EXPECT_EQ(result.token, c.token);
    const auto records = Records();
    if (c.record.empty()) {
      EXPECT_TRUE(records.empty());
    } else {
      EXPECT_EQ(records, std::vector<std::string>{c.record});
    }
  }
}

TEST_F(LuaProcessorTest, LuaErrorsAreLoggedWithTheHookName) {
  auto processor = vs_attach_utils::CreateLuaProcessor(test_support::DataPath("attach/hooks.lua"));
  const QrResult result = processor->HandleQrCode("error");
  EXPECT_FALSE(result.accepted);
  EXPECT_EQ(result.token, "");
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  // rfind with position 0 tests for a prefix; the script's own error text is looked for
  // separately.
  EXPECT_EQ(records[0].rfind("CallFunction: LuaProcessor: call of 'vs_attach_handle_qrcode' "
                             "func failed: ",
                             0),
            0u)
      << records[0];
  EXPECT_NE(records[0].find("bad code"), std::string::npos) << records[0];
  // The module goes on serving.
  processor->WaitQrCode();
  EXPECT_EQ(Notes().back(), "wait_qrcode");
}

TEST_F(LuaProcessorTest, MissingHooksOnlyWarn) {
  auto processor = vs_attach_utils::CreateLuaProcessor(test_support::DataPath("attach/no_hooks.lua"));
  // A module without hooks still loads; the missing function shows at the call, one record each,
  // in call order.
  ASSERT_TRUE(processor);
  processor->OnConnecting(true);
  processor->OnNotAttached("mac");
  processor->UpdateAccount(AccountToJson(korvane_rest::attach::Account{}));
  processor->AccountStillValid();
  processor->WaitQrCode();
  const QrResult result = processor->HandleQrCode("true");
  EXPECT_FALSE(result.accepted);
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "CallFunction: LuaProcessor: func: 'vs_attach_connecting' not lua_tfunction",
                           "CallFunction: LuaProcessor: func: 'vs_attach_not_attached' not lua_tfunction",
                           "CallFunction: LuaProcessor: func: 'vs_attach_update_account' not lua_tfunction",
                           "CallFunction: LuaProcessor: func: 'vs_attach_account_still_valid' not lua_tfunction",
                           "CallFunction: LuaProcessor: func: 'vs_attach_wait_qrcode' not lua_tfunction",
                           "CallFunction: LuaProcessor: func: 'vs_attach_handle_qrcode' not lua_tfunction"}));
  // Messages() yields just the texts, so the severity is read from the full records.
  for (const auto& record : log_.Records()) {
    if (record.channel == "attach") {
      EXPECT_EQ(record.severity, ulxlog::kWarn);
    }
  }
}

TEST_F(LuaProcessorTest, LoadFailureNamesThePathAsConfigured) {
  // The ".." must survive into the message, so a normalized path would fail here.
  const std::string configured = "no/such/../dir/hooks.lua";
  EXPECT_FALSE(vs_attach_utils::CreateLuaProcessor(configured));
  EXPECT_FALSE(vs_attach_utils::CreateLuaProcessor(test_support::DataPath("attach/broken.lua")));
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  const std::string prefix = "CreateLuaProcessor: LuaProcessor: failed to load module from path: ";
  EXPECT_EQ(records[0].rfind(prefix + configured + ", err: ", 0), 0u) << records[0];
  EXPECT_EQ(records[1].rfind(prefix + test_support::DataPath("attach/broken.lua") + ", err: ", 0), 0u) << records[1];

  // The default processor factory makes it from the "processor" object.
  Json::Value config;
  // Assigning a key turns the null value into an object.
  config["type"] = "lua";
  config["path"] = test_support::DataPath("attach/hooks.lua");
  EXPECT_TRUE(vs_attach_utils::CreateProcessor(config, utils::PropertyMap()));
  EXPECT_TRUE(Has(Records(), "CreateProcessor: use lua proc: " + config["path"].asString()));
}

}  // namespace
