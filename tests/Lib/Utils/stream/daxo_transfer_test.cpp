/*
 * Checks how DAXO packets, a 16-byte header followed by an optional payload, are sent and received
 * under a time limit and a size limit. Most tests run over a connected socket pair: packets go
 * through the send and receive calls, while raw helpers put odd bytes on the wire or show what a
 * refused receive left unread. Two scripted clients replace the socket where a test must cut the
 * stream at an exact byte or see the limit given to each transfer step. Captured log messages and
 * the largest allocation of the thread serve as further evidence of what a call did.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_tracker.h"
#include "log_capture.h"
#include "platform/vscore/net/stream_socket_client.h"
#include "platform/vscore/net/transfer.h"
#include "platform/vscore/utils/clock.h"
#include "spin_until.h"
#include "utils/daxo.h"

namespace {

using namespace utils::daxo;
using Clock = std::chrono::steady_clock;

// Two ends of one local stream: bytes written through writer come out of reader in order. A failed
// socketpair throws, because the fatal assertions of gtest cannot be used in a constructor.
struct Connection {
  Connection() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    reader = std::make_unique<utils::StreamSocketClient>(fds[0]);
    writer = std::make_unique<utils::StreamSocketClient>(fds[1]);
  }
  std::unique_ptr<utils::StreamSocketClient> reader;
  std::unique_ptr<utils::StreamSocketClient> writer;
};

// Packs the header to its wire form, so comparing two strings compares all packed fields at once
// and a mismatch shows up as bytes.
std::string HeaderBytes(const Header& header) {
  HeaderBuffer buffer;
  PackHeader(header, &buffer);
  return std::string(reinterpret_cast<const char*>(buffer.Data()), kHeaderSize);
}

void WriteRaw(utils::StreamSocketClient& client, const std::string& bytes) {
  // A failure here leaves this helper but not the calling test, which runs on and then meets
  // missing data.
  ASSERT_EQ(utils::SendAll(&client, bytes.data(), bytes.size(), nullptr, 5000), 0);
}

std::string ReadRaw(utils::StreamSocketClient& client, std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t count = 0;
  // The result is dropped because the count tells enough: after a timeout or a closed peer the
  // string is shorter than n, and the comparison in the test fails.
  utils::RecvAll(&client, &bytes[0], n, &count, 1000);
  bytes.resize(count);
  return bytes;
}

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A client that accepts a fixed budget of bytes, then reports a closed peer,
// and records the time limits it was given.
class BudgetClient : public utils::AbstractCancellableClient {
 public:
  explicit BudgetClient(std::size_t budget) : budget_(budget) {}
  int Send(const void*, std::size_t length, std::size_t* done, int timeoutMs) override {
    limits.push_back(timeoutMs);
    // A partial send still reports success. With 7 bytes of budget and a 16-byte header the first
    // call takes 7, and the next one takes 0 and reports the closed peer.
    const std::size_t n = std::min(length, budget_);
    budget_ -= n;
    if (done != nullptr) *done = n;
    return n == 0 ? utils::kClientClosed : utils::kClientOk;
  }
  int Receive(void* buffer, std::size_t length, std::size_t* done, int timeoutMs) override {
    limits.push_back(timeoutMs);
    const std::size_t n = std::min(length, budget_);
    std::memset(buffer, 0, n);
    // This byte is written even when n is 0, so the buffer must hold at least one byte.
    reinterpret_cast<char*>(buffer)[0] = n > 0 ? 3 : 0;  // an audio header when 16 arrive
    budget_ -= n;
    if (done != nullptr) *done = n;
    return n == 0 ? utils::kClientClosed : utils::kClientOk;
  }
  void Cancel() override {}
  bool IsCancelled() const override { return false; }
  std::vector<int> limits;

 private:
  std::size_t budget_;
};

std::vector<DaxoPacket> OneOfEachKind() {
  StreamDesc desc;
  desc.videoCodec = "h265";
  desc.eventTypes = {"motion"};
  // The payload is far larger than a header, so it may take several partial transfers to pass
  // through the socket.
  const std::string big(200000, 'v');
  return {MakeStreamDescriptionPacket(desc, 1), MakeVideoPacket(big.data(), big.size(), true, 2),
          MakeAudioPacket("pcm", 3, -3),        MakeEventPacket(kAlarmEvent, 4),
          MakePluginRequestPacket("", 5),       MakePluginReplyPacket(0x8001, "done", 6)};
}

TEST(DaxoTransfer, EveryKindSurvivesTheRoundTrip) {
  Connection c;
  const auto packets = OneOfEachKind();
  // Sending runs beside receiving because the big video packet may not fit in the socket's buffer.
  // In a single thread the send could then wait for a reader that has not started.
  std::thread sender([&] {
    for (const DaxoPacket& p : packets) EXPECT_TRUE(SendDaxoPacket(c.writer.get(), p, 5000));
  });
  for (const DaxoPacket& expected : packets) {
    // The target starts with foreign content, so a field or payload that the receive fails to
    // replace shows up in the comparisons.
    DaxoPacket got = MakePluginRequestPacket("stale", 0);
    ASSERT_TRUE(RecvDaxoPacket(c.reader.get(), &got, 1000000, 5000));
    EXPECT_EQ(HeaderBytes(got.GetHeader()), HeaderBytes(expected.GetHeader()));
    EXPECT_EQ(got.GetPayload(), expected.GetPayload());
  }
  sender.join();
}

TEST(DaxoTransfer, HeaderFormsRoundTrip) {
  Connection c;
  const std::string data = "0123456789";
  const Header header = MakeVideoHeader(data.size(), true, 42);
  ASSERT_TRUE(SendDaxoPacket(c.writer.get(), header, data.data(), 1000));
  // The header still claims 10 bytes although none follow. The reader must therefore take it with
  // the header-only form below, or it would wait for a payload or swallow the next packet.
  ASSERT_TRUE(SendDaxoPacket(c.writer.get(), header, nullptr, 1000));  // header only
  char buffer[10];
  Header got;
  ASSERT_TRUE(RecvDaxoPacket(c.reader.get(), &got, buffer, sizeof buffer, 1000));
  EXPECT_EQ(HeaderBytes(got), HeaderBytes(header));
  EXPECT_EQ(std::string(buffer, 10), data);
  Header headerOnly;
  ASSERT_TRUE(RecvDaxoPacket(c.reader.get(), &headerOnly, nullptr, 0, 1000));
  EXPECT_EQ(HeaderBytes(headerOnly), HeaderBytes(header));

  // A buffer too small refuses; without a buffer the payload stays unread.
  WriteRaw(*c.writer, HeaderBytes(header) + data);
  // One byte short of the 10 claimed. The header is consumed before the refusal, so the next raw
  // read starts exactly at the payload.
  EXPECT_FALSE(RecvDaxoPacket(c.reader.get(), &got, buffer, 9, 1000));
  EXPECT_EQ(ReadRaw(*c.reader, 10), data);
  WriteRaw(*c.writer, HeaderBytes(header) + data);
  Header bare;
  ASSERT_TRUE(RecvDaxoPacket(c.reader.get(), &bare, nullptr, 0, 1000));
  EXPECT_EQ(bare.payloadSize, 10u);
  EXPECT_EQ(ReadRaw(*c.reader, 10), data);
  EXPECT_FALSE(RecvDaxoPacket(c.reader.get(), nullptr, buffer, sizeof buffer, 1000));
}

// A second receive would find the budget used up and report a closed peer, failing the packet. The
// call passes only if a payload size of 0 ends the transfer, and the old payload must still be
// replaced by an empty one.
TEST(DaxoTransfer, EmptyPayloadNeedsNoSecondReceive) {
  BudgetClient client(16);  // exactly one header, then the peer is gone
  DaxoPacket packet = MakePluginRequestPacket("old", 0);
  ASSERT_TRUE(RecvDaxoPacket(&client, &packet, 100, 1000));
  EXPECT_EQ(packet.GetTypeId(), kAudioPacket);
  EXPECT_EQ(packet.GetPayload(), "");
  EXPECT_EQ(client.limits.size(), 1u);
}

TEST(DaxoTransfer, PayloadLimitIsInclusive) {
  Connection c;
  const std::string payload(64, 'p');
  ASSERT_TRUE(SendDaxoPacket(c.writer.get(), MakeAudioPacket(payload.data(), 64, 0), 1000));
  DaxoPacket packet;
  EXPECT_TRUE(RecvDaxoPacket(c.reader.get(), &packet, 64, 1000));
  EXPECT_EQ(packet.GetPayload(), payload);

  // One byte over the limit of 64. The refusal must leave the packet as the previous receive
  // filled it, which is why the same object is reused.
  const std::string longer(65, 'q');
  ASSERT_TRUE(SendDaxoPacket(c.writer.get(), MakeAudioPacket(longer.data(), 65, 0), 1000));
  test_support::LogCapture log;
  EXPECT_FALSE(RecvDaxoPacket(c.reader.get(), &packet, 64, 1000));
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"<DAXO> Not reading payload, size too large:65, limit: 64"});
  EXPECT_EQ(log.Records()[0].severity, ulxlog::kWarn);
  EXPECT_EQ(packet.GetPayload(), payload);
  EXPECT_EQ(ReadRaw(*c.reader, 65), longer);  // nothing of it was read
}

TEST(DaxoTransfer, OversizedClaimIsRefusedWithoutAllocatingIt) {
  Connection c;
  Header liar = MakeVideoHeader(0, false, 0);
  liar.payloadSize = 0xFFFFFFFF;
  WriteRaw(*c.writer, HeaderBytes(liar) + "tail");
  DaxoPacket packet;
  // A header's claimed size must never turn into memory by itself.
  test_support::ResetThreadLargestAllocation();
  const bool received = RecvDaxoPacket(c.reader.get(), &packet, 1024 * 1024, 1000);
  // Read before the assertions run, so that the measured span holds just the receive call and not
  // what gtest allocates.
  const std::size_t largest = test_support::ThreadLargestAllocation();
  EXPECT_FALSE(received);
  EXPECT_LT(largest, std::size_t{1024 * 1024});
  EXPECT_EQ(packet.GetPayloadSize(), 0u);
  EXPECT_EQ(ReadRaw(*c.reader, 4), "tail");
}

TEST(DaxoTransfer, DeadlineExpiresWhenThePeerNeverSends) {
  Connection c;
  test_support::LogCapture log;
  DaxoPacket packet = MakeAudioPacket("keep", 4, 1);
  const auto start = Clock::now();
  EXPECT_FALSE(RecvDaxoPacket(c.reader.get(), &packet, 1024, 50));
  // The lower bound sits a little under the 50 ms limit, since MsSince cuts off fractions of a
  // millisecond. The generous upper bound catches a wait that ignores the limit without failing on
  // a busy machine.
  EXPECT_GE(MsSince(start), 45);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{"<DAXO> Failed to read DaxoPacket header, only 0 bytes have been received"});
  EXPECT_EQ(packet.GetPayload(), "keep");

  // The header arrives but the payload does not: the deadline covers both.
  WriteRaw(*c.writer, HeaderBytes(MakeAudioHeader(10, 0)) + "abc");
  // The new header carries timestamp 0 and the packet holds 1. Finding 1 afterwards proves that a
  // header is not stored in the packet until its payload is complete.
  EXPECT_FALSE(RecvDaxoPacket(c.reader.get(), &packet, 1024, 50));
  EXPECT_EQ(packet.GetPayload(), "keep");
  EXPECT_EQ(packet.GetTimestamp(), 1);

  // At most the three stray bytes are still in the stream, too few for a header, so this form has
  // to run into its limit as well.
  Header header;
  char buffer[16];
  EXPECT_FALSE(RecvDaxoPacket(c.reader.get(), &header, buffer, sizeof buffer, 50));
}

TEST(DaxoTransfer, ShortSendsAreLogged) {
  struct Case {
    // Bytes taken before the peer closes. 7 ends inside the header; 19 covers the 16-byte header
    // and 3 of the 5 payload bytes.
    std::size_t budget;
    std::string log;
  };
  const Case cases[] = {
      {7, "<DAXO> Failed to send DaxoPacket header, only 7 bytes have been sent"},
      {19, "<DAXO> Failed to send DaxoPacket payload, only 3 of 5 bytes have been sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    BudgetClient client(c.budget);
    test_support::LogCapture log;
    EXPECT_FALSE(SendDaxoPacket(&client, MakeAudioPacket("12345", 5, 0), 1000));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{c.log});
    // The first client has spent its budget, so the second form needs a new one. The count of
    // messages stays at 1 because the form with a separate header and payload fails without
    // logging.
    BudgetClient quiet(c.budget);
    EXPECT_FALSE(SendDaxoPacket(&quiet, MakeAudioHeader(5, 0), "12345", 1000));
    EXPECT_EQ(log.Messages().size(), 1u);
  }
  // The budget covers the header alone. A further Send, even of zero bytes, would report a closed
  // peer, so an empty payload must end after the header.
  BudgetClient exact(16);
  EXPECT_TRUE(SendDaxoPacket(&exact, MakeAudioPacket(nullptr, 0, 0), 1000));
}

TEST(DaxoTransfer, TimeLimitsHandedToTheTransferSteps) {
  // Zero and negative limits are not reduced by elapsed time: both steps receive the value
  // unchanged.
  for (int limit : {0, -5}) {
    BudgetClient client(100);
    EXPECT_TRUE(SendDaxoPacket(&client, MakeAudioPacket("12345", 5, 0), limit));
    EXPECT_EQ(client.limits, (std::vector<int>{limit, limit}));
  }
  BudgetClient client(100);
  EXPECT_TRUE(SendDaxoPacket(&client, MakeAudioPacket("12345", 5, 0), 60000));
  ASSERT_EQ(client.limits.size(), 2u);
  // The second step gets the remainder of the 60000 ms, so its value may be lower than the first.
  // The 10 s of slack is for slow machines.
  for (int given : client.limits) {
    EXPECT_GT(given, 50000);
    EXPECT_LE(given, 60000);
  }
}

// Serves a fixed byte stream and takes every send; its first step keeps the
// caller waiting, and every step records the time limit it was given.
class SlowFirstStepClient : public utils::AbstractCancellableClient {
 public:
  explicit SlowFirstStepClient(std::string incoming) : incoming_(std::move(incoming)) {}
  int Send(const void*, std::size_t length, std::size_t* done, int timeoutMs) override {
    Step(timeoutMs);
    if (done != nullptr) *done = length;
    return utils::kClientOk;
  }
  int Receive(void* buffer, std::size_t length, std::size_t* done, int timeoutMs) override {
    Step(timeoutMs);
    // Bytes are handed out in order across calls, so the header step and the payload step each get
    // their own part of the stream.
    const std::size_t n = std::min(length, incoming_.size() - at_);
    std::memcpy(buffer, incoming_.data() + at_, n);
    at_ += n;
    if (done != nullptr) *done = n;
    return n == 0 ? utils::kClientClosed : utils::kClientOk;
  }
  void Cancel() override {}
  bool IsCancelled() const override { return false; }

  std::vector<int> limits;
  std::int64_t firstStepMs = 0;

 private:
  // Waits (without sleeping) until the monotonic clock has moved on.
  void Step(int timeoutMs) {
    limits.push_back(timeoutMs);
    // The limit is recorded before this return, so later steps still count while costing no time.
    if (limits.size() > 1) return;
    const std::int64_t start = utils::GetMonotonicTimeInMs();
    test_support::SpinUntil([&] { return utils::GetMonotonicTimeInMs() - start >= kFirstStepMs; });
    // Holds the measured wait, which can exceed 30 ms. The test subtracts this value rather than
    // the constant.
    firstStepMs = utils::GetMonotonicTimeInMs() - start;
  }

  static constexpr std::int64_t kFirstStepMs = 30;
  std::string incoming_;
  std::size_t at_ = 0;
};

TEST(DaxoTransfer, LaterStepsGetWhatIsLeftOfTheTimeLimit) {
  const int kLimit = 60000;
  const std::string payload = "12345";
  const std::string packetBytes = HeaderBytes(MakeAudioHeader(payload.size(), 0)) + payload;
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so payload and limit have
    // to be passed in.
    bool (*transfer)(SlowFirstStepClient&, const std::string& payload, int limit);
  };
  const Case cases[] = {
      {"send packet", [](SlowFirstStepClient& c, const std::string& p,
                         int limit) { return SendDaxoPacket(&c, MakeAudioPacket(p.data(), p.size(), 0), limit); }},
      {"send header and payload",
       [](SlowFirstStepClient& c, const std::string& p, int limit) {
         return SendDaxoPacket(&c, MakeAudioHeader(p.size(), 0), p.data(), limit);
       }},
      {"receive packet",
       [](SlowFirstStepClient& c, const std::string& p, int limit) {
         DaxoPacket packet;
         return RecvDaxoPacket(&c, &packet, 1024, limit) && packet.GetPayload() == p;
       }},
      {"receive into a buffer",
       [](SlowFirstStepClient& c, const std::string& p, int limit) {
         Header header;
         char buffer[16];
         // Only the first 5 characters are compared, because the rest of the 16-byte buffer is not
         // filled.
         return RecvDaxoPacket(&c, &header, buffer, sizeof buffer, limit) && std::string(buffer, p.size()) == p;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new client, as just the first step of a client waits. The two send cases
    // leave the incoming bytes unread.
    SlowFirstStepClient client(packetBytes);
    ASSERT_TRUE(c.transfer(client, payload, kLimit));
    ASSERT_EQ(client.limits.size(), 2u);
    EXPECT_LE(client.limits[0], kLimit);
    // The payload step starts after the header step: its limit is the rest.
    EXPECT_GT(client.limits[1], 0);
    // With a measured wait of 31 ms the payload step may get at most 59969. Handing it the full
    // 60000 again would let a packet take longer than its caller allowed.
    EXPECT_LE(client.limits[1], kLimit - client.firstStepMs);
  }
}

// The cancel comes before the receive and must still take effect. The peer stays open and silent,
// so neither data nor a closed connection could end the call.
TEST(DaxoTransfer, CancelledClientFailsAtOnce) {
  Connection c;
  c.reader->Cancel();
  DaxoPacket packet;
  const auto start = Clock::now();
  EXPECT_FALSE(RecvDaxoPacket(c.reader.get(), &packet, 1024, -1));
  EXPECT_LT(MsSince(start), 1000);
}

}  // namespace
