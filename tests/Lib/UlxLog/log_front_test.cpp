#include <gtest/gtest.h>

#include "log_capture.h"
#include "ulxlog/log.h"

ULXLOG_DEFINE_CHANNEL(front_test, "front_test")

namespace {

TEST(LogFront, TakenStatementPushesExactConcatenation) {
  test_support::LogCapture capture;
  ULX_INFO(front_test) << "Start> id=`" << 42 << "' " << 'x';
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "Start> id=`42' x");
  EXPECT_EQ(records[0].channel, "front_test");
  EXPECT_EQ(records[0].severity, ulxlog::kInfo);
}

TEST(LogFront, SeverityNoSinkTakesIsNeverFormatted) {
  test_support::LogCapture capture(ulxlog::kError);
  int formatted = 0;
  auto touch = [&] { return ++formatted; };
  ULX_DEBUG(front_test) << touch();
  ULX_ERROR(front_test) << touch();
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(capture.Messages(), std::vector<std::string>{"1"});
}

}  // namespace
