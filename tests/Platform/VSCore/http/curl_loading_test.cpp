// libcurl comes into a process with its first request, not with the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapped_libraries.h"
#include "platform/vscore/http/http_engine.h"
#include "platform/vscore/net/transfer.h"
#include "refused_port.h"

namespace {

class Outcome : public utils::AbstractHttpRequestCallback {
 public:
  bool OnHeader(int, const utils::HttpResponse&) override { return true; }
  bool OnData(const char*, std::size_t) override { return true; }
  MessageCompleteResult OnMessageComplete(Error_t code) override {
    codes.push_back(code);
    return {};
  }
  InputChunk GetNextInputData() override { return InputChunk{}; }

  // Holds one entry per completion, which tells a single report from none or several.
  std::vector<Error_t> codes;
};

TEST(CurlLoading, LibcurlComesWithTheFirstRequest) {
  // This depends on order: a request made earlier in the same process would already have mapped
  // libcurl and made the check fail.
  EXPECT_FALSE(test_support::IsLibraryMapped("libcurl"));
  // A refused connection is enough, because libcurl has to be loaded before it can try to connect.
  const test_support::RefusedPort refused;
  Outcome outcome;
  utils::HttpCancelWrapper cancel;
  utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", refused.Url(), utils::HttpRequestParams(), &outcome);
  ASSERT_EQ(outcome.codes.size(), 1u);
  EXPECT_EQ(outcome.codes[0], utils::AbstractHttpRequestCallback::kConnectFailed);
  EXPECT_TRUE(test_support::IsLibraryMapped("libcurl"));
}

}  // namespace
