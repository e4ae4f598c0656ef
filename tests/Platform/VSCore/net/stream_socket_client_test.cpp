/*
 * Exercises the stream socket client, the RecvAll and SendAll loops on top of it and the wrapper
 * that cancels it, all against real kernel sockets. SocketPair gives a client one end of a
 * connected pair and leaves the other to the test, while Listener serves the tests that need a TCP
 * connect. Results are told apart as ok, closed, timeout, cancelled or error, and byte counts are
 * checked for partial transfers too. Tests that block use a second thread, which has to be
 * released before it is joined.
 */
#include "platform/vscore/net/stream_socket_client.h"
#include "platform/vscore/net/client_cancel_wrapper.h"
#include "platform/vscore/net/transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "refused_port.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both ends of a connected local stream socket; the first goes to a client.
struct SocketPair {
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    mine = fds[0];
    peer = fds[1];
  }
  // Closes only the ends still held here; one that was handed over or closed is -1.
  ~SocketPair() {
    if (mine >= 0) ::close(mine);
    if (peer >= 0) ::close(peer);
  }
  // Passes ownership to the caller; forgetting the descriptor keeps the destructor from closing it
  // a second time.
  int TakeMine() {
    const int fd = mine;
    mine = -1;
    return fd;
  }
  void ClosePeer() {
    ::close(peer);
    peer = -1;
  }
  int mine = -1;
  int peer = -1;
};

// A listening socket on 127.0.0.1 with a kernel-chosen port.
struct Listener {
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back. A connect can complete without an accept, as the kernel queues it.
  explicit Listener(int backlog = 8) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0)
      throw std::runtime_error("listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd = -1;
  std::uint16_t port = 0;
};

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Spins (without sleeping) until the thread is asleep in the kernel, so that a
// cancel is known to hit an operation that is really blocked.
bool WaitUntilSleeping(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  return test_support::SpinUntil(
      [&] {
        const std::string stat = test_support::ReadFile(path);
        // The thread's name stands in parentheses and may itself hold spaces or ")", so the state
        // is found from the last one. In "12 (a b) S" that is index 7 and the state letter is at
        // 9.
        const auto paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
      },
      std::chrono::seconds(5));
}

TEST(StreamSocketClient, CancelFromAnotherThreadAbortsBlockedReceivePromptly) {
  SocketPair pair;
  utils::StreamSocketClient client(pair.TakeMine());
  std::promise<pid_t> tidPromise;
  auto tidFuture = tidPromise.get_future();
  auto result = std::async(std::launch::async, [&] {
    // /proc names threads by their kernel id, which std::thread::id does not give.
    tidPromise.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
    char byte = 0;
    // Starts at a value the call cannot produce for one byte, so the 0 checked below must have
    // been written by Receive.
    std::size_t done = 99;
    const int rc = client.Receive(&byte, 1, &done, -1);
    return std::make_pair(rc, done);
  });
  // A failed assertion leaves the test with the receive still blocked: cancel
  // it before the future's destructor waits for it.
  struct CancelOnExit {
    // Declared after the future and therefore destroyed before it, which is what lets the cancel
    // come first.
    utils::StreamSocketClient& client;
    ~CancelOnExit() { client.Cancel(); }
  } cancelOnExit{client};
  ASSERT_TRUE(WaitUntilSleeping(tidFuture.get()));
  const auto start = Clock::now();
  client.Cancel();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(MsSince(start), 1000);
  const auto [rc, done] = result.get();
  EXPECT_EQ(rc, utils::kClientCancelled);
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(client.IsCancelled());
}

TEST(StreamSocketClient, CancelBeforehandAbortsTheNextOperations) {
  SocketPair pair;
  utils::StreamSocketClient client(pair.TakeMine());
  // A byte is ready to be read, so the result shows that a cancel goes before available data.
  ASSERT_EQ(::write(pair.peer, "x", 1), 1);
  client.Cancel();
  char byte = 0;
  EXPECT_EQ(client.Receive(&byte, 1, nullptr, -1), utils::kClientCancelled);
  EXPECT_EQ(client.Send("y", 1, nullptr, -1), utils::kClientCancelled);
  // The cancel is not used up by the operations before it: it still stops a connect.
  EXPECT_EQ(client.Connect("127.0.0.1", 1, 1000), utils::kClientCancelled);
}

TEST(StreamSocketClient, ConnectsSendsAndReceives) {
  Listener listener;
  utils::StreamSocketClient client;
  ASSERT_EQ(client.Connect("127.0.0.1", listener.port, 5000), utils::kClientOk);
  EXPECT_TRUE(client.IsConnected());
  // The connect has already finished from the listener's queue, so one thread can play both sides.
  const int server = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(server, 0);
  std::size_t done = 0;
  ASSERT_EQ(client.Send("hello", 5, &done, 1000), utils::kClientOk);
  EXPECT_EQ(done, 5u);
  char in[5];
  ASSERT_EQ(::recv(server, in, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(in, 5), "hello");
  ASSERT_EQ(::send(server, "ok", 2, 0), 2);
  char out[2];
  ASSERT_EQ(utils::RecvAll(&client, out, 2, &done, 1000), utils::kClientOk);
  EXPECT_EQ(std::string(out, 2), "ok");
  ::close(server);
  // The peer has closed and nothing is left to read, which is reported as closed rather than as an
  // ok with 0 bytes.
  EXPECT_EQ(client.Receive(out, 2, &done, 1000), utils::kClientClosed);
}

TEST(StreamSocketClient, ConnectRefused) {
  test_support::RefusedPort refused;
  utils::StreamSocketClient client;
  EXPECT_EQ(client.Connect("127.0.0.1", refused.Port(), 5000), utils::kClientError);
  EXPECT_EQ(client.GetLastError(), ECONNREFUSED);
  EXPECT_FALSE(client.IsConnected());
}

TEST(StreamSocketClient, ConnectGivesUpAtTheTimeLimit) {
  // A listener that never accepts stops answering handshakes once its queue
  // is full, so a later connect waits until its limit.
  Listener listener(0);
  std::vector<std::unique_ptr<utils::StreamSocketClient>> queued;
  int result = utils::kClientOk;
  // The clients stay in queued so that their connections keep the listener's queue full. How many
  // fit is up to the kernel, hence up to 16 tries until one times out.
  for (int i = 0; i < 16 && result == utils::kClientOk; ++i) {
    queued.push_back(std::make_unique<utils::StreamSocketClient>());
    const auto start = Clock::now();
    result = queued.back()->Connect("127.0.0.1", listener.port, 100);
    if (result == utils::kClientTimeout) {
      // Slightly below the limit of 100 ms, to allow for rounding.
      EXPECT_GE(MsSince(start), 90);
      EXPECT_LT(MsSince(start), 2000);
    }
  }
  EXPECT_EQ(result, utils::kClientTimeout);
  EXPECT_FALSE(queued.back()->IsConnected());
}

TEST(StreamSocketClient, OperationsWithoutSocketReportClosed) {
  utils::StreamSocketClient client;
  char byte = 0;
  std::size_t done = 7;
  EXPECT_EQ(client.Receive(&byte, 1, &done, 0), utils::kClientClosed);
  // The count is reset even when there is no socket to read from.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(client.Send(&byte, 1, &done, 0), utils::kClientClosed);
  EXPECT_EQ(client.GetFd(), -1);
}

TEST(StreamSocketClient, DetachHandsBackTheSocket) {
  SocketPair pair;
  const int fd = pair.TakeMine();
  utils::StreamSocketClient client(fd);
  // After Detach the descriptor is the caller's again, so the test closes it itself.
  EXPECT_EQ(client.Detach(), fd);
  EXPECT_FALSE(client.IsConnected());
  ::close(fd);
}

TEST(RecvAll, ReportsPartialCountsWhenThePeerClosesOrStalls) {
  struct Case {
    bool closePeer;
    int timeoutMs;
    int expected;
  };
  // Three bytes arrive of the ten asked for. With no limit (-1) only the peer's close ends the
  // wait; 50 ms runs out; 0 takes what is already there and does not wait. The three bytes are
  // reported each time.
  for (const Case& c : {Case{true, -1, utils::kClientClosed}, Case{false, 50, utils::kClientTimeout},
                        Case{false, 0, utils::kClientTimeout}}) {
    SCOPED_TRACE(c.timeoutMs);
    SocketPair pair;
    utils::StreamSocketClient client(pair.TakeMine());
    ASSERT_EQ(::write(pair.peer, "abc", 3), 3);
    if (c.closePeer) pair.ClosePeer();
    char buffer[10] = {};
    std::size_t count = 99;
    const auto start = Clock::now();
    EXPECT_EQ(utils::RecvAll(&client, buffer, sizeof buffer, &count, c.timeoutMs), c.expected);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_LT(MsSince(start), 2000);
  }
}

TEST(RecvAll, CollectsPiecesIntoTheWholeLength) {
  SocketPair pair;
  utils::StreamSocketClient client(pair.TakeMine());
  std::thread writer([&] {
    // One write per byte, so that the reader may need several receives to fill its buffer.
    for (char c : std::string("0123456789")) ASSERT_EQ(::write(pair.peer, &c, 1), 1);
  });
  char buffer[10];
  std::size_t count = 0;
  EXPECT_EQ(utils::RecvAll(&client, buffer, sizeof buffer, &count, 5000), utils::kClientOk);
  writer.join();
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
}

TEST(SendAll, StopsAtTheTimeLimitWithAPartialCount) {
  SocketPair pair;
  // Small buffers on both ends fill long before the 4 MiB are sent, as nobody reads. They are set
  // before TakeMine, which turns mine into -1.
  const int small = 4096;
  ::setsockopt(pair.mine, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  utils::StreamSocketClient client(pair.TakeMine());
  const std::vector<char> data(4 * 1024 * 1024, 'z');
  // The second round starts with the buffers still full from the first and may not wait at all.
  for (int limit : {50, 0}) {
    SCOPED_TRACE(limit);
    std::size_t count = 0;
    const auto start = Clock::now();
    EXPECT_EQ(utils::SendAll(&client, data.data(), data.size(), &count, limit), utils::kClientTimeout);
    EXPECT_LT(count, data.size());
    EXPECT_LT(MsSince(start), 2000);
  }
}

TEST(SendAll, SendsEverythingToAReadingPeer) {
  SocketPair pair;
  utils::StreamSocketClient client(pair.TakeMine());
  const std::vector<char> data(1024 * 1024, 'q');
  std::size_t received = 0;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pair.peer, buffer, sizeof buffer)) > 0) received += static_cast<std::size_t>(n);
  });
  std::size_t count = 0;
  EXPECT_EQ(utils::SendAll(&client, data.data(), data.size(), &count, 10000), utils::kClientOk);
  EXPECT_EQ(count, data.size());
  // Closing the client's end makes the reader's read return 0 and leave its loop; without it the
  // join would never return. received is read only after the join, as the other thread writes it.
  client.Close();
  reader.join();
  EXPECT_EQ(received, data.size());
}

TEST(SendAll, ReportsAClosedPeerAndANullClient) {
  SocketPair pair;
  utils::StreamSocketClient client(pair.TakeMine());
  pair.ClosePeer();
  std::size_t count = 9;
  EXPECT_EQ(utils::SendAll(&client, "abc", 3, &count, 1000), utils::kClientClosed);
  EXPECT_EQ(count, 0u);
  // Without a client both helpers report closed, the same as for a connection that has ended.
  EXPECT_EQ(utils::SendAll(nullptr, "abc", 3, &count, 1000), utils::kClientClosed);
  EXPECT_EQ(utils::RecvAll(nullptr, &count, 1, &count, 1000), utils::kClientClosed);
  // Nothing to send is ok even though the peer is gone, and the count may be null.
  EXPECT_EQ(utils::SendAll(&client, "abc", 0, nullptr, 1000), utils::kClientOk);
}

TEST(ClientCancelWrapper, CancelSetsTheFlagAndAbortsTheClient) {
  utils::ClientCancelWrapper<utils::StreamSocketClient> wrapper;
  EXPECT_FALSE(wrapper.IsCancelled());
  EXPECT_FALSE(wrapper.GetClient().IsCancelled());
  wrapper.Cancel();
  EXPECT_TRUE(wrapper.IsCancelled());
  EXPECT_TRUE(wrapper.GetClient().IsCancelled());
  // A real listener would accept the connect, so the cancelled result can only come from the
  // wrapper's Cancel.
  Listener listener;
  EXPECT_EQ(wrapper.GetClient().Connect("127.0.0.1", listener.port, 1000), utils::kClientCancelled);
}

}  // namespace
