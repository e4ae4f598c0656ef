/*
 * Sends datagrams through UdpSender to a receiver on the loopback address and compares their whole
 * content. The URL given to Create decides the form: syslog-udp puts a header built from the query
 * before the payload, while udp sends the payload alone. Expected headers are assembled from the
 * host name, process id and program name of the running test. The remaining tests cover refused
 * URLs, the closed state, and the lookup that turns facility and severity texts into numbers.
 */
#include "utils/udp_sender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/file.h"
#include "udp_receiver.h"

namespace {

std::string HostName() {
  // Passing 255 leaves the last zero byte untouched, so the text is terminated even if the host
  // name is cut.
  char buffer[256] = {};
  ::gethostname(buffer, 255);
  return buffer;
}

std::string Endpoint(const test_support::UdpReceiver& receiver) {
  return "127.0.0.1:" + std::to_string(receiver.Port());
}

// What one Send of the text delivers.
std::string SendOne(UdpSender& sender, test_support::UdpReceiver& receiver, const std::string& text) {
  EXPECT_TRUE(sender.Send(text.data(), static_cast<int>(text.size())));
  const auto datagram = receiver.Receive();
  EXPECT_TRUE(datagram) << "no datagram";
  // A missing datagram turns into an empty string; the expectation above tells it apart from a
  // datagram that is really empty.
  return datagram.value_or("");
}

TEST(UdpSender, SyslogUrlPutsTheHeaderBeforeEveryPayload) {
  test_support::UdpReceiver receiver;
  UdpSender sender;
  ASSERT_TRUE(sender.Create("syslog-udp://" + Endpoint(receiver) + "?appname=app&facility=local0&severity=warn"));
  // The number is facility times 8 plus severity: local0 is 16 and warn is 4, so 16 * 8 + 4 = 132.
  const std::string header = "<132>1 - " + HostName() + " app " + std::to_string(utils::GetProcessId()) + " - - ";
  EXPECT_EQ(SendOne(sender, receiver, "first line"), header + "first line");
  EXPECT_EQ(SendOne(sender, receiver, "second"), header + "second");
  EXPECT_EQ(SendOne(sender, receiver, ""), header);
}

TEST(UdpSender, FacilitySeverityAndDefaultsOfTheHeader) {
  const std::string host = HostName();
  const std::string pid = std::to_string(utils::GetProcessId());
  const std::string program = utils::Basename(utils::GetProgramExeFullPath());
  // Without a query the number is 17 * 8 + 6 = 142. Unknown texts fall back one by one: kern with
  // a bogus severity gives 0 * 8 + 6 = 6, and LOCAL0 in capitals gives 142 again. Numbers are not
  // held to the known range, so facility 100 gives 800. A missing msgid is written as a dash.
  const struct {
    const char* query;
    std::string header;
  } cases[] = {
      {"?facility=3&severity=err", "<27>1 - " + host + " " + program + " " + pid + " - - "},
      {"", "<142>1 - " + host + " " + program + " " + pid + " - - "},
      {"?msgid=x&appname=svc", "<142>1 - " + host + " svc " + pid + " x - "},
      {"?facility=LOCAL0", "<142>1 - " + host + " " + program + " " + pid + " - - "},
      {"?facility=5abc&severity=debug", "<47>1 - " + host + " " + program + " " + pid + " - - "},
      {"?facility=100&severity=emerg", "<800>1 - " + host + " " + program + " " + pid + " - - "},
      {"?facility=kern&severity=bogus", "<6>1 - " + host + " " + program + " " + pid + " - - "},
      {"?facility=authpriv&severity=7", "<87>1 - " + host + " " + program + " " + pid + " - - "},
  };
  for (const auto& c : cases) {
    test_support::UdpReceiver receiver;
    UdpSender sender;
    ASSERT_TRUE(sender.Create("syslog-udp://" + Endpoint(receiver) + c.query)) << c.query;
    EXPECT_EQ(SendOne(sender, receiver, "p"), c.header + "p") << c.query;
  }
}

TEST(UdpSender, UdpUrlSendsThePayloadAlone) {
  test_support::UdpReceiver receiver;
  UdpSender sender;
  ASSERT_TRUE(sender.Create("udp://" + Endpoint(receiver)));
  EXPECT_EQ(SendOne(sender, receiver, "just this"), "just this");
  // The explicit length keeps the zero byte inside the string; a send that stopped there would
  // deliver one byte instead of three.
  const std::string binary("a\0b", 3);
  EXPECT_EQ(SendOne(sender, receiver, binary), binary);
}

TEST(UdpSender, SyslogPortDefaultsTo514) {
  UdpSender sender;
  // The syslog scheme opens without a port, whereas the udp scheme refuses such a URL.
  EXPECT_TRUE(sender.Create("syslog-udp://127.0.0.1?msgid=x"));
}

TEST(UdpSender, UnusableUrlsAreRefused) {
  for (const char* url : {
           "udp://127.0.0.1",            // no port
           "udp://127.0.0.1:0",          //
           "syslog-udp://127.0.0.1:0",   //
           "udp://localhost:9000",       // names are not resolved
           "syslog-udp://log.example",   //
           "tcp://127.0.0.1:514",        // other schemes
           "http://127.0.0.1:514",       //
           "udp://0.0.0.0:9000",         // no address
           "udp://127.0.0.1:70000",      // not a port
           "udp://256.0.0.1:9000",       //
           "syslog-udp://127.0.0.1?=x",  // a query that does not split
           "127.0.0.1:514",
           "",
       }) {
    UdpSender sender;
    EXPECT_FALSE(sender.Create(url)) << url;
    // A refused URL must also leave nothing to send through.
    EXPECT_FALSE(sender.Send("x", 1)) << url;
  }
}

TEST(UdpSender, FailedCreateLeavesTheSenderClosed) {
  test_support::UdpReceiver receiver;
  UdpSender sender;
  EXPECT_FALSE(sender.Send("x", 1));
  ASSERT_TRUE(sender.Create("udp://" + Endpoint(receiver)));
  EXPECT_TRUE(sender.Send("x", 1));
  // A failed Create gives up the destination that was open before, so the following Send fails
  // instead of reaching the old receiver.
  EXPECT_FALSE(sender.Create("udp://localhost:1"));
  EXPECT_FALSE(sender.Send("x", 1));

  ASSERT_TRUE(sender.Create("syslog-udp://" + Endpoint(receiver) + "?appname=a"));
  sender.Close();
  EXPECT_FALSE(sender.Send("x", 1));
  // Reopened as plain "udp", no header of the earlier sender remains.
  ASSERT_TRUE(sender.Create("udp://" + Endpoint(receiver)));
  // Datagrams queue up in the receiver, so without this call SendOne would return the old one.
  receiver.Receive();  // the "x" of the first open
  EXPECT_EQ(SendOne(sender, receiver, "bare"), "bare");
}

TEST(LookupSyslogCode, NumbersThenNamesThenTheDefault) {
  // Leading digits win, after optional blanks: "5abc" is 5 and " 12" is 12. Other texts must match
  // a name exactly, so "local" and "LOCAL0" get the default 17, as do a negative number and one
  // too large.
  const struct {
    const char* text;
    unsigned code;
  } facilities[] = {
      {"local0", 16}, {"kern", 0},  {"cron", 15}, {"local7", 23}, {"LOCAL0", 17}, {"5abc", 5},
      {" 12", 12},    {"100", 100}, {"", 17},     {"local", 17},  {"-1", 17},     {"99999999999", 17},
  };
  for (const auto& c : facilities) {
    EXPECT_EQ(LookupSyslogCode(c.text, kSyslogFacilityNames, 24, 17), c.code) << c.text;
  }
  EXPECT_EQ(LookupSyslogCode("warn", kSyslogSeverityNames, 8, 6), 4u);
  EXPECT_EQ(LookupSyslogCode("emerg", kSyslogSeverityNames, 8, 6), 0u);
  // The table knows "warn" but not the longer word, which therefore gets the default 6.
  EXPECT_EQ(LookupSyslogCode("warning", kSyslogSeverityNames, 8, 6), 6u);
}

}  // namespace
